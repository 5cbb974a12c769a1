// Files the command writes: never one of its inputs, never left half-written. Output goes to a
// temporary file beside the target, renamed over it only when complete; a device or FIFO target
// (/dev/null, a pipe) is written directly.
#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace pellidor::cli {

// The files a command reads, by device and inode, so that no output replaces one of them whatever
// path (links, "./", "..") names it.
class InputFiles {
 public:
  void Add(const std::string& path);
  // Empty when target is none of the inputs; else the line that refuses it.
  std::string Refusal(const std::string& target) const;

 private:
  struct Input {
    unsigned long long device, inode;
    std::string path;
  };
  std::vector<Input> inputs_;
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }
  // Creates the temporary file; false with *error set.
  bool Open(const std::string& target, std::string* error);
  int fd() const { return fd_; }
  // Closes and renames the temporary file over the target; false with *error set (nothing is left).
  bool Commit(std::string* error);
  // Closes and removes the temporary file (also on destruction when not committed).
  void Discard();

 private:
  std::string target_, temp_;
  int fd_ = -1;
};

// -d's folder: made with its parents when missing. Empty, or the line that says why it cannot be.
std::string MakeFolder(const std::string& folder);

// Writes all of bytes to fd; false on any failure, with errno saying why.
bool WriteAll(int fd, const void* bytes, size_t size);

// SIGINT, SIGTERM and SIGHUP set the stop signal instead of ending the process, so that loops can stop
// and remove what they were writing. StopSignal() is 0 until one arrives.
void CatchStopSignals();
int StopSignal();
// The exit code for a stop by signal s: 128 + s.
inline int SignalExit(int s) { return 128 + s; }

}  // namespace pellidor::cli
