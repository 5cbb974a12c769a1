// Counting checks for the Windows test programs: each failure is printed, the summary line reads
// "N passed, M failed" and the exit code is the number of failures.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace pellidor::wine {

class Checks {
 public:
  // Records one check; the description is printed when it fails (or always with verbose).
  bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ok ? ++passed_ : ++failed_;
    if (!ok || verbose_) std::printf("%s: %s%s%s\n", ok ? "ok" : "FAILED", group_.c_str(), group_.empty() ? "" : ": ", text);
    std::fflush(stdout);
    return ok;
  }
  bool Equal(const std::string& actual, const std::string& expected, const char* what) {
    return Check(actual == expected, "%s is \"%s\", expected \"%s\"", what, actual.c_str(), expected.c_str());
  }
  bool Equal(long long actual, long long expected, const char* what) {
    return Check(actual == expected, "%s is %lld, expected %lld", what, actual, expected);
  }
  void Group(const std::string& name) { group_ = name; }
  void Verbose(bool on) { verbose_ = on; }
  int Summary() const {
    std::printf("%d passed, %d failed\n", passed_, failed_);
    std::fflush(stdout);
    return failed_;
  }
  int failed() const { return failed_; }

 private:
  int passed_ = 0;
  int failed_ = 0;
  bool verbose_ = false;
  std::string group_;
};

}  // namespace pellidor::wine
