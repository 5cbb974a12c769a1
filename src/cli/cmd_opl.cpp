// The opl subcommand: an OPL script through the emulator into a raw 16-bit little-endian file.
#include "cli/cmd_opl.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/hooks.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/song_file.h"
#include "opl/opl_script.h"

namespace pellidor::cli {
namespace {

// Renders an OPL script into a file of raw samples. The script is loaded, checked and measured
// before the output is opened; the emulator then hands its samples in pieces to WriteSamples,
// which stores them through a FileSink. That callback returns nothing, so the sink carries a
// failure back to RunOplCommand, which looks at it once rendering ends. The output is committed
// only when no stop signal, memory failure or write failure was found.
struct FileSink {
  int fd;
  bool failed;
  int error;  // errno of the failed write
};

// After a failure or a stop signal the renderer may go on calling; the later samples are dropped
// here. A stop sets failed but leaves error at 0, so the caller must ask StopSignal before it
// reads error.
void WriteSamples(void* context, const int16_t* data, int32_t count) {
  auto* sink = static_cast<FileSink*>(context);
  if (sink->failed || StopSignal()) {
    sink->failed = true;
    return;
  }
  uint8_t bytes[2048];
  while (count > 0) {
    // 1024 samples of two bytes fill the 2048-byte buffer exactly.
    const int32_t n = count < 1024 ? count : 1024;
    for (int32_t i = 0; i < n; ++i) {
      // Going through unsigned makes the shift well defined and the byte order the same on any
      // machine: -2 becomes 0xFFFE, stored as FE FF.
      const uint16_t v = static_cast<uint16_t>(data[i]);
      bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (!WriteAll(sink->fd, bytes, static_cast<size_t>(2 * n))) {
      sink->failed = true;
      sink->error = errno;
      return;
    }
    data += n;
    count -= n;
  }
}

// Why line number `line` of a script is refused: a sample count too long for the parser's ten
// digits, or no command at all.
std::string BadLineReason(const char* text, int32_t length, int32_t line) {
  int32_t at = 0;
  for (int32_t k = 1; k < line && at < length; ++at)
    if (text[at] == '\n') ++k;
  int32_t end = at;
  while (end < length && text[end] != '\n' && text[end] != '#') ++end;
  const std::string content(text + at, static_cast<size_t>(end - at));
  const size_t s = content.find_first_not_of(" \t\r");
  const size_t from = s == std::string::npos ? s : content.find_first_not_of(" \t", s + 1);
  const size_t to = from == std::string::npos ? from : content.find_first_not_of("0123456789", from);
  const std::string count = from == std::string::npos ? "" : content.substr(from, to - from);
  const bool alone = to == std::string::npos || content.find_first_not_of(" \t\r", to) == std::string::npos;
  // "s 12345678901" has s = 0, from = 2 and eleven digits with nothing after them, so the count is
  // blamed. "s12345678901" has no gap after the s and gets the general reason.
  if (s != std::string::npos && content[s] == 's' && from > s + 1 && count.size() > 10 && alone)
    return "the sample count " + count + " is out of range (0 to 9999999999)";
  return "not an OPL script command";
}

// Gives the image back on each return from RunOplCommand. A copy would release the same image
// twice.
struct Image {
  ModuleImage* image = nullptr;
  ~Image() { ReleaseImage(image); }
};

}  // namespace

int RunOplCommand(const OplOptions& o) {
  if (o.rate < kYm3812MinRate || o.rate > kYm3812MaxRate) {
    std::fprintf(stderr, "pellidor: --rate must be a whole number from %d to %d, not '%d'\n", kYm3812MinRate,
                 kYm3812MaxRate, o.rate);
    return ExitUsage;
  }
  InputFiles inputs;
  inputs.Add(o.script);
  if (std::string refusal = inputs.Refusal(o.output); !refusal.empty()) {
    std::fprintf(stderr, "pellidor: %s\n", refusal.c_str());
    return ExitUsage;
  }
  Image script;
  script.image = LoadImageFromFile(o.script.c_str());
  const char* text = script.image ? reinterpret_cast<const char*>(script.image->data) : "";
  // A length of 0 stands for the empty script, and each script call below is skipped on it; the
  // output is still opened and committed, with nothing in it.
  const int32_t length = script.image ? script.image->size : 0;
  if (!script.image) {
    // An empty script is valid and renders nothing; any other failure is a read error.
    std::FILE* probe = std::fopen(o.script.c_str(), "rb");
    // End of file at the first byte without a read error means empty; a folder, which may open but
    // not read, fails the ferror test.
    const bool empty = probe && std::fgetc(probe) == EOF && !std::ferror(probe);
    if (probe) std::fclose(probe);
    if (!empty) {
      std::fprintf(stderr, "pellidor: %s: cannot read the file\n", o.script.c_str());
      return ExitUnreadable;
    }
  }
  int32_t badLine = 0;
  if (length && CheckOplScript(text, length, &badLine) != OplScriptOk) {
    std::fprintf(stderr, "pellidor: %s:%d: %s\n", o.script.c_str(), badLine,
                 BadLineReason(text, length, badLine).c_str());
    return ExitInvalid;
  }
  const int64_t samples = length ? OplScriptSamples(text, length) : 0;
  // The script's samples are counted at the chip's native rate, so the limit is too, whatever
  // --rate says.
  const int64_t most = static_cast<int64_t>(o.maxMinutes) * 60 * kYm3812NativeRate;
  if (samples > most) {
    std::fprintf(stderr, "pellidor: %s: renders %s of samples, more than --max-length %d minutes\n", o.script.c_str(),
                 Duration(samples * 1000 / kYm3812NativeRate).c_str(), o.maxMinutes);
    return ExitUsage;
  }
  CatchStopSignals();
  OutputFile out;
  std::string error;
  if (!out.Open(o.output, &error)) {
    std::fprintf(stderr, "pellidor: %s\n", error.c_str());
    return ExitUnreadable;
  }
  FileSink sink{out.fd(), false, 0};
  const int result = length ? RenderOplScript(text, length, o.rate, OplSampleSink{&sink, WriteSamples}, &badLine) : 0;
  // Asked before sink.failed, since a stop sets that flag with no errno to report.
  if (int s = StopSignal()) return SignalExit(s);
  if (result == OplScriptNoMemory) {
    std::fprintf(stderr, "pellidor: out of memory\n");
    return ExitUnreadable;
  }
  if (sink.failed) {
    std::fprintf(stderr, "pellidor: %s: cannot write the file (%s)\n", o.output.c_str(), std::strerror(sink.error));
    return ExitUnreadable;
  }
  if (!out.Commit(&error)) {
    std::fprintf(stderr, "pellidor: %s\n", error.c_str());
    return ExitUnreadable;
  }
  return ExitOk;
}

}  // namespace pellidor::cli
