/*
 * Handles output on disk and the signals that interrupt it. An OutputFile goes from Open, through
 * writes to its descriptor, to Commit; any other way out ends in Discard, which removes the
 * temporary file. InputFiles stands apart: OutputFile does not consult it, so a caller has to ask
 * for a refusal before opening. The signal handler only records a number, which loops must poll.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pellidor::cli {
namespace fs = std::filesystem;
namespace {

// The type and volatile let a handler set this while other code reads it. A later signal replaces
// an earlier one.
volatile std::sig_atomic_t gStop = 0;

void OnStop(int s) { gStop = s; }

// The process's umask, read without changing it (umask() would, for every thread).
mode_t Umask() {
  // Used when the status file cannot be opened or has no Umask line.
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
    std::fclose(f);
  }
  return mask;
}

}  // namespace

void InputFiles::Add(const std::string& path) {
  // stat follows links, so a link and its file compare as equal. A path that cannot be examined is
  // not recorded.
  struct stat st;
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) inputs_.push_back({st.st_dev, st.st_ino, path});
}

std::string InputFiles::Refusal(const std::string& target) const {
  struct stat st;
  if (target == "-" || ::stat(target.c_str(), &st) != 0) return {};
  for (const Input& input : inputs_)
    if (input.device == st.st_dev && input.inode == st.st_ino)
      return "the output " + target + " is the input " + input.path + "; choose another output";
  return {};
}

bool OutputFile::Open(const std::string& target, std::string* error) {
  // Opening again drops an output that was not committed.
  Discard();
  std::error_code e;
  fs::path path = target;
  if (fs::is_symlink(path, e)) path = fs::weakly_canonical(path, e);  // replace the file, not the link
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  target_ = path.string();
  if (exists && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      *error = target + ": is a folder";
      return false;
    }
    // temp_ stays empty here, which tells Commit that there is nothing to rename.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) *error = target + ": cannot write the file (" + std::strerror(errno) + ")";
    return fd_ >= 0;
  }
  // The temporary file shares the target's folder because rename cannot cross file systems.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string name = ".";  // appended: GCC 12 flags a false -Wrestrict in `const char* + std::string&&`
  name += path.filename().string();
  name += ".XXXXXX";
  std::string pattern = (folder / name).string();
  // mkostemp replaces the X's in place, so pattern then holds the real name: out/a.wav gives
  // out/.a.wav. and six characters.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *error = target + ": cannot write the file (" + std::strerror(errno) + ")";
    target_.clear();
    return false;
  }
  // mkostemp makes the file private to its owner. An existing target passes on its permission
  // bits; a new one gets 0666 less the umask, so 0644 for 022.
  temp_ = pattern;
  ::fchmod(fd_, exists ? (st.st_mode & 07777) : (0666 & ~Umask()));
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = "no output open";
    return false;
  }
  const bool direct = temp_.empty();
  // Closing can report a delayed write error, so it comes before the rename: on failure the old
  // target is still intact.
  int failure = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (!failure && !direct && std::rename(temp_.c_str(), target_.c_str()) != 0) failure = errno;
  if (failure) {
    *error = target_ + ": cannot write the file (" + std::strerror(failure) + ")";
    // temp_ is still set, so this removes the temporary file.
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::string MakeFolder(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return "-d " + folder + ": is a file, not a folder";
  std::error_code e;
  fs::create_directories(folder, e);
  return e ? "-d " + folder + ": cannot make the folder (" + e.message() + ")" : std::string();
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    // A stop signal does not cut a write short; the caller sees it afterwards through StopSignal.
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // no progress: as good as full
    if (n <= 0) return false;
    // A short write is normal on a pipe, so the loop goes on with the rest.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void CatchStopSignals() {
  struct sigaction a {};
  a.sa_handler = OnStop;
  sigemptyset(&a.sa_mask);
  a.sa_flags = 0;  // no SA_RESTART: a wait returns at once
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &a, nullptr);
}

int StopSignal() { return gStop; }

}  // namespace pellidor::cli
