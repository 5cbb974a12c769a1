/*
 * Turns a file name or bytes already read into a loaded Song, and failures into a message and exit
 * code. LoadForCommand reads the input and hands it to LoadInput, which asks the public library
 * for a verdict before loading the bytes itself. Small helpers format names and lengths.
 */
#include "cli/song_file.h"

#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/song_input.h"
#include "pellidor/pellidor.h"
#include "sample/sample_file.h"

namespace pellidor::cli {

int LoadInput(const SongInput& input, Song* song, std::string* error) {
  // The library says what is a song.
  pellidor_song* probe = nullptr;
  // Input without a name is passed as null, not as an empty string.
  const char* name = input.name.empty() ? nullptr : input.name.c_str();
  // Opened only for its result, then closed; the song is built separately from the same bytes.
  const int opened = pellidor_open_memory(input.bytes.data(), input.bytes.size(), name, 44100, &probe);
  pellidor_close(probe);
  const std::string shown = input.file == "-" ? std::string("standard input") : input.file;
  if (opened != PELLIDOR_OK) {
    *error = shown + ": " + (opened == PELLIDOR_ERROR_MEMORY ? "out of memory" : "not a D00 or D01 song");
    return opened == PELLIDOR_ERROR_MEMORY ? ExitUnreadable : ExitInvalid;
  }
  // The library has accepted the bytes by now, so a failure here is reported as lack of memory.
  if (LoadSong(CreateImageFromMemory(input.bytes.data(), static_cast<int32_t>(input.bytes.size())), song, name) !=
      LoadOk) {
    *error = shown + ": out of memory";
    return ExitUnreadable;
  }
  // Piped input has no folder in which to look for a companion.
  if (song->isD01 && !input.piped) LoadCompanionSample(input.file.c_str(), song);
  return ExitOk;
}

int LoadForCommand(const std::string& file, Song* song) {
  SongInput input;
  std::string error;
  int r = ReadSongInput(file, false, &input, &error);
  if (r == ExitOk) r = LoadInput(input, song, &error);
  if (r != ExitOk) std::fprintf(stderr, "pellidor: %s\n", error.c_str());
  return r;
}

const char* VariantName(int index) { return Variant(index).name; }

std::string AbsolutePath(const std::string& file) {
  std::error_code error;
  // On failure the name is returned as given.
  std::filesystem::path path = std::filesystem::absolute(file, error);
  return error ? file : path.string();
}

std::string Duration(int64_t ms) {
  if (ms < 0) ms = 0;
  char text[40];
  // Minutes do not roll over into hours: 3725999 ms is "62:05.9".
  std::snprintf(text, sizeof text, "%lld:%02d.%d", static_cast<long long>(ms / 60000), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms / 100 % 10));
  return text;
}

}  // namespace pellidor::cli
