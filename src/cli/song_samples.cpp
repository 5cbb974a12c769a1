#include "cli/song_samples.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/song_file.h"
#include "song/song.h"

namespace pellidor::cli {
namespace {

// A regular file that opens for reading, found as the library's own open finds one: never waiting on
// a FIFO or device.
bool OpensAsFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace

std::string CompanionName(const std::string& song) {
  if (!HasD01Extension(song.c_str())) return {};
  std::string name(song.size(), '\0');
  pellidor_sample_file_name(song.c_str(), name.data(), name.size() + 1);
  return name;
}

std::string FindSampleFile(const std::string& song) {
  if (!HasD01Extension(song.c_str())) return {};
  std::string name(song.size(), '\0');
  for (int k = 0; pellidor_sample_file_candidate(song.c_str(), k, name.data(), name.size() + 1) > 0; ++k)
    if (OpensAsFile(name)) return name;
  return {};
}

int OpenSong(const std::string& file, int32_t rate, OpenedSong* out) {
  // The built-in samples are picked by a name with its folder; the library looks for the sample file
  // by the same names as FindSampleFile.
  const int r = pellidor_open_file(AbsolutePath(file).c_str(), rate, &out->handle);
  if (r == PELLIDOR_OK && pellidor_sample_source(out->handle) == PELLIDOR_SAMPLES_FILE) out->sampleFile = FindSampleFile(file);
  return r;
}

std::string MissingSamplesWarning(const std::string& file, const OpenedSong& song) {
  if (!song.handle || !pellidor_is_d01(song.handle) || pellidor_sample_source(song.handle) != PELLIDOR_SAMPLES_NONE)
    return {};
  const std::string name = CompanionName(file);
  return file + ": no sample file " + (name.empty() ? std::string("beside it") : name) +
         "; playing without the sampled voice";
}

int OpenExit(int result) {
  return result == PELLIDOR_ERROR_UNREADABLE ? ExitUnreadable
         : result == PELLIDOR_ERROR_MEMORY   ? ExitUnreadable
                                             : ExitInvalid;
}

}  // namespace pellidor::cli
