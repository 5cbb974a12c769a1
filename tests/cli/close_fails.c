/* Preloaded into the command by the files test: close(2) of a file whose name holds "closefail"
 * closes it and then fails with EIO, as a network file system reports a write it could not make. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  const int fails = n > 0 && (target[n] = '\0', strstr(target, "closefail") != NULL);
  const int r = real(fd);
  if (fails && r == 0) {
    errno = EIO;
    return -1;
  }
  return r;
}
