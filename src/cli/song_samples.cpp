/*
 * Opens a song by one of two routes. A song from a named file, with no sample file given, goes to
 * pellidor_open_file and the library looks for the companion itself; a piped song, or one with
 * --samples, is opened from the bytes already read and the given samples are attached afterwards.
 * Failures return an exit code and a message naming the file at fault.
 */
#include "cli/song_samples.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/song_file.h"
#include "cli/song_input.h"
#include "song/song.h"

namespace pellidor::cli {
namespace {

// A regular file that opens for reading, found as the library's own open finds one: never waiting on
// a FIFO or device.
bool OpensAsFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The type comes from the open descriptor, not the path, so it belongs to the very file that was
  // opened.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace

std::string CompanionName(const std::string& song) {
  if (!HasD01Extension(song.c_str())) return {};
  // The buffer has the song's own length, as TUNE.D01 and TUNE.S01 are equally long; the + 1 below
  // counts the string's terminator.
  std::string name(song.size(), '\0');
  pellidor_sample_file_name(song.c_str(), name.data(), name.size() + 1);
  return name;
}

std::string FindSampleFile(const std::string& song) {
  if (!HasD01Extension(song.c_str())) return {};
  std::string name(song.size(), '\0');
  // A result of 0 or less ends the candidates; the first one that opens wins, so their order is
  // the priority.
  for (int k = 0; pellidor_sample_file_candidate(song.c_str(), k, name.data(), name.size() + 1) > 0; ++k)
    if (OpensAsFile(name)) return name;
  return {};
}

int OpenSong(const SongInput& input, int32_t rate, const std::string& samples, OpenedSong* out,
             std::string* error) {
  const std::string shown = input.file == "-" ? "standard input" : input.file;
  if (!samples.empty() && !input.d01) {
    *error = shown + ": --samples is for D01 songs, and this one is named as a D00 song";
    return ExitUsage;
  }
  // Read before the song is opened, so an unreadable sample file fails while out has no new
  // handle.
  std::vector<uint8_t> given;
  if (!samples.empty())
    if (int r = ReadSampleInput(samples, &given, error)) return r;
  // A file of its own name takes its sample file by the library's rule; a song from a pipe has no
  // name to find one by.
  const char* name = input.name.empty() ? nullptr : input.name.c_str();
  const bool byName = !input.piped && samples.empty();
  const int r = byName ? pellidor_open_file(name, rate, &out->handle)
                       : pellidor_open_memory(input.bytes.data(), input.bytes.size(), name, rate, &out->handle);
  if (r != PELLIDOR_OK) {
    *error = shown + ": " +
             (r == PELLIDOR_ERROR_MEMORY ? "out of memory"
              : r == PELLIDOR_ERROR_UNREADABLE ? "cannot read the file"
                                               : "not a D00 or D01 song");
    return r == PELLIDOR_ERROR_INVALID ? ExitInvalid : ExitUnreadable;
  }
  if (byName) {
    if (pellidor_sample_source(out->handle) == PELLIDOR_SAMPLES_FILE) out->sampleFile = FindSampleFile(input.file);
    return ExitOk;
  }
  // The opened song decides here, not input.d01: if it is no D01 song, the samples go unused and
  // sampleFile stays empty.
  if (!samples.empty() && pellidor_is_d01(out->handle)) {
    if (given.empty() || pellidor_attach_samples(out->handle, given.data(), given.size()) != PELLIDOR_OK) {
      *error = samples + ": not a D01 sample file";
      // The handle stays in out, whose destructor closes it.
      return ExitInvalid;
    }
    out->sampleFile = samples;
  }
  return ExitOk;
}

int OpenSong(const std::string& file, int32_t rate, const std::string& samples, OpenedSong* out,
             std::string* error) {
  SongInput input;
  if (int r = ReadSongInput(file, !samples.empty(), &input, error)) return r;
  return OpenSong(input, rate, samples, out, error);
}

std::string MissingSamplesWarning(const std::string& file, const OpenedSong& song) {
  if (!song.handle || !pellidor_is_d01(song.handle) || pellidor_sample_source(song.handle) != PELLIDOR_SAMPLES_NONE)
    return {};
  const std::string name = CompanionName(file);
  return file + ": no sample file " + (name.empty() ? std::string("beside it") : name) +
         "; playing without the sampled voice";
}

}  // namespace pellidor::cli
