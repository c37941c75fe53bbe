// Test helper, preloaded (LD_PRELOAD) into a child of the file-system tests: it takes away what
// FAT and exFAT drivers lack, so that each fallback route of write_new can be forced, it can make
// writes come back short and interrupted as under a stream of signals, and it can kill its process
// part-way through writing a file.
//   LUMETO_FS_SHIM_FAIL        comma-separated: "tmpfile" (open with O_TMPFILE fails EOPNOTSUPP),
//                              "link" (link and linkat fail EPERM), "noreplace" (renameat2 with
//                              flags fails EINVAL), "interrupt" (of the writes to regular files,
//                              every other one fails EINTR having written nothing and the others
//                              write at most 3 bytes)
//   LUMETO_FS_SHIM_KILL_AFTER  bytes: once this many have gone to regular files, SIGKILL
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failing(const char* what) {
  const char* list = getenv("LUMETO_FS_SHIM_FAIL");
  if (!list) return 0;
  const size_t n = strlen(what);
  for (const char* p = list; (p = strstr(p, what)) != NULL; p += n) {
    if ((p == list || p[-1] == ',') && (p[n] == '\0' || p[n] == ',')) return 1;
  }
  return 0;
}

static int takes_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// The next definition of `name` (the C library's): copied, as ISO C has no cast from an object
// pointer to a function pointer.
#define NEXT(name, fn)                     \
  do {                                     \
    void* found_ = dlsym(RTLD_NEXT, name); \
    memcpy(&(fn), &found_, sizeof found_); \
  } while (0)

static int open_as(const char* name, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && failing("tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(const char*, int, ...);
  NEXT(name, real);
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = takes_mode(flags) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return open_as("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = takes_mode(flags) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return open_as("open64", path, flags, mode);
}

int link(const char* from, const char* to) {
  if (failing("link")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(const char*, const char*);
  NEXT("link", real);
  return real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (failing("link")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, int);
  NEXT("linkat", real);
  return real(from_dir, from, to_dir, to, flags);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (flags != 0 && failing("noreplace")) {
    errno = EINVAL;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, unsigned int);
  NEXT("renameat2", real);
  return real(from_dir, from, to_dir, to, flags);
}

static unsigned long long written;
static unsigned long long write_calls;

ssize_t write(int fd, const void* buf, size_t n) {
  ssize_t (*real)(int, const void*, size_t);
  NEXT("write", real);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return real(fd, buf, n);
  if (failing("interrupt")) {
    if (write_calls++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    if (n > 3) n = 3;
  }
  const char* limit_text = getenv("LUMETO_FS_SHIM_KILL_AFTER");
  if (!limit_text) return real(fd, buf, n);
  const unsigned long long limit = strtoull(limit_text, NULL, 10);
  if (written + n < limit) {
    ssize_t put = real(fd, buf, n);
    if (put > 0) written += (unsigned long long)put;
    return put;
  }
  // Part of this write reaches the disk, then the process dies as under kill -9.
  real(fd, buf, (size_t)(limit - written));
  raise(SIGKILL);
  return -1;
}
