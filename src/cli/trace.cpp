/*
 * Plays a song into a chip sink that writes text instead of sound. Trace labels a line, then calls
 * the engine, whose register writes and sample triggers come back through the callbacks and are
 * appended to that same line. One string holds the text: it grows to the full trace, or is emptied
 * into the file after each line.
 */
#include "cli/trace.h"

#include <cstdio>

namespace pellidor {
namespace {

struct Recorder {
  std::string* out;
  const uint8_t* songData;
  uint8_t address;
};

void Token(Recorder* r, const char* text) {
  r->out->push_back(' ');
  r->out->append(text);
}

// Port 0 latches the address for the data writes that follow: 20 there, then 01 on the other port
// (both hex), gives " 20=01".
void RecordWrite(void* context, int port, uint8_t value) {
  auto* r = static_cast<Recorder*>(context);
  if (port == 0) {
    r->address = value;
    return;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%02x=%02x", r->address, value);
  Token(r, text);
}

uint8_t RecordRead(void*, int) { return 0; }

void RecordTrigger(void* context, const uint8_t* descriptor, const uint8_t*, int32_t) {
  auto* r = static_cast<Recorder*>(context);
  if (!descriptor) return Token(r, "smp=off");
  char text[16];
  // The sample is named by its descriptor's offset in the song image, which does not change from
  // run to run as a pointer would.
  std::snprintf(text, sizeof text, "smp=%04x", static_cast<unsigned>(descriptor - r->songData));
  Token(r, text);
}

}  // namespace

namespace {

// The trace into out; after each line, flush (when given) takes out's text and empties it, false
// ending the trace.
bool Trace(Song* song, int32_t subsong, int32_t ticks, std::string& out, std::FILE* flush) {
  auto line = [&] {
    if (!flush) return true;
    const bool ok = std::fwrite(out.data(), 1, out.size(), flush) == out.size();
    out.clear();
    return ok;
  };
  Recorder recorder{&out, song->songImage ? song->songImage->data : nullptr, 0};
  const ChipSink sink{&recorder, RecordWrite, RecordRead, RecordTrigger};
  out += "init";
  BindSong(song, Emulator, &sink);
  out += "\nstart " + std::to_string(subsong);
  StartSong(song, subsong);
  out += '\n';
  if (!line()) return false;
  for (int32_t k = 1; k <= ticks; ++k) {
    out += "tick " + std::to_string(k);
    // The end is only marked; the loop still runs all the ticks asked for.
    if (TickSong(song)) out += " end";
    out += '\n';
    if (!line()) return false;
  }
  return !flush || std::fflush(flush) == 0;
}

}  // namespace

void TraceSong(Song* song, int32_t subsong, int32_t ticks, std::string& out) { Trace(song, subsong, ticks, out, nullptr); }

bool TraceSong(Song* song, int32_t subsong, int32_t ticks, std::FILE* out) {
  std::string line;
  return Trace(song, subsong, ticks, line, out);
}

}  // namespace pellidor
