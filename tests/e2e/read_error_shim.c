/* Preloaded into the converter by the read-error test: reads of one file fail with EIO from a
 * given byte on, as a disk with a bad sector, a USB stick pulled out or a dropped network share
 * makes them fail. TRELVIX_EIO_PATH names the file (as /proc/self/fd shows it), TRELVIX_EIO_AFTER
 * the byte offset. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int IsFailingFile(int fd) {
  const char* path = getenv("TRELVIX_EIO_PATH");
  const char* after = getenv("TRELVIX_EIO_AFTER");
  if (!path || !after) return 0;
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = readlink(link, target, sizeof target - 1);
  if (len <= 0) return 0;
  target[len] = 0;
  return strcmp(target, path) == 0 && lseek(fd, 0, SEEK_CUR) >= atoll(after);
}

ssize_t read(int fd, void* buf, size_t n) {
  static ssize_t (*real_read)(int, void*, size_t);
  if (!real_read) real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (IsFailingFile(fd)) {
    errno = EIO;
    return -1;
  }
  return real_read(fd, buf, n);
}
