// A failed property of a fuzz target: names the line and aborts, which libFuzzer reports as a crash.
#pragma once
#include <cstdio>
#include <cstdlib>

inline void Check(bool ok, int line = __builtin_LINE(), const char* file = __builtin_FILE()) {
  if (ok) return;
  std::fprintf(stderr, "%s:%d: check failed\n", file, line);
  std::abort();
}
