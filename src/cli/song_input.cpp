#include "cli/song_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/song_file.h"
#include "pellidor/pellidor.h"
#include "song/song.h"

namespace pellidor::cli {
namespace {

std::string Reason(int error) { return std::string("cannot read the file (") + std::strerror(error) + ")"; }

// Reads file ("-": standard input), a regular file, a pipe or a socket: all of it up to most bytes,
// and more is too large, or with cut its first most bytes. What else it is, or why it cannot be
// read, goes to *error.
int ReadBounded(const std::string& file, size_t most, bool cut, const char* what, std::vector<uint8_t>* bytes,
                bool* piped, std::string* error) {
  const bool stdinput = file == "-";
  const int fd = stdinput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = Reason(errno);
    return ExitUnreadable;
  }
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) ::close(fd);
    }
  } closer{fd, !stdinput};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = Reason(errno);
    return ExitUnreadable;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = Reason(EISDIR);
    return ExitUnreadable;
  }
  *piped = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  if (!S_ISREG(st.st_mode) && !*piped) {
    *error = stdinput && isatty(fd) ? "standard input is a terminal: give a file or a pipe"
                                    : "cannot read the file (not a regular file or a pipe)";
    return ExitUnreadable;
  }
  const std::string tooLarge = std::string("too large for ") + what + " (more than " + std::to_string(most) + " bytes)";
  if (!cut && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > most) {
    *error = tooLarge;
    return ExitInvalid;
  }
  bytes->clear();
  uint8_t chunk[65536];
  for (;;) {
    const size_t want = cut ? std::min(sizeof chunk, most - bytes->size()) : sizeof chunk;
    if (want == 0) break;
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Reason(errno);
      return ExitUnreadable;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
    if (bytes->size() > most) {
      *error = tooLarge;
      return ExitInvalid;
    }
  }
  return ExitOk;
}

}  // namespace

int ReadSongInput(const std::string& file, bool d01Samples, SongInput* input, std::string* error) {
  input->file = file;
  std::string reason;
  const int r = ReadBounded(file, PELLIDOR_MAX_SONG_BYTES, false, "a song", &input->bytes, &input->piped, &reason);
  if (r != ExitOk) {
    *error = (file == "-" ? std::string("standard input") : file) + ": " + reason;
    return r;
  }
  input->piped = input->piped || file == "-";  // standard input has no name, even from a file
  input->d01 = input->piped ? d01Samples : HasD01Extension(file.c_str());
  input->name = input->piped ? (input->d01 ? "-.d01" : "") : AbsolutePath(file);
  return ExitOk;
}

int ReadSampleInput(const std::string& file, std::vector<uint8_t>* bytes, std::string* error) {
  bool piped = false;
  std::string reason;
  // Only the first bytes can ever be used: a longer file is cut, not refused.
  const int r = ReadBounded(file, PELLIDOR_MAX_SAMPLE_BYTES, true, "a sample file", bytes, &piped, &reason);
  if (r != ExitOk) *error = file + ": " + reason;
  return r;
}

}  // namespace pellidor::cli
