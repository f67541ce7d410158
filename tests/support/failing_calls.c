/* Loaded into a program with LD_PRELOAD, makes a system call fail (one of
 * each kind named), as a full disk or a failing device would, so that a
 * test can see what the program does about it. Set in the environment:
 *
 *   FAIL_CALL   which call: write (write and pwrite), lseek, fsync, close,
 *               rename (rename and renameat) or unlink (unlink and
 *               unlinkat); or several, comma-separated ("close,unlink")
 *   FAIL_AT     the number of the call to fail, counting from 1 the calls of
 *               that kind on descriptors above standard error (every rename
 *               and unlink); with several kinds, each kind's own count
 *   FAIL_ERRNO  the errno it fails with (EINTR too)
 *   FAIL_MARK   a file created when the call is failed, so the test knows
 *               that the program made that many calls
 *   NO_TMPFILE  when set, open with O_TMPFILE fails with EOPNOTSUPP, as on
 *               a file system without unnamed files
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* How many calls of each kind named in FAIL_CALL were counted. */
static long calls[8];

/* Where `kind` stands in the comma-separated `list`, or -1. */
static int place_in(const char* list, const char* kind) {
  const size_t length = strlen(kind);
  for (int place = 0; place < 8; ++place) {
    if (strncmp(list, kind, length) == 0 &&
        (list[length] == ',' || list[length] == '\0')) {
      return place;
    }
    list = strchr(list, ',');
    if (list == NULL) break;
    ++list;
  }
  return -1;
}

/* Whether this call, of `kind` on `fd`, is the one to fail; sets errno. */
static int should_fail(const char* kind, int fd) {
  const char* call = getenv("FAIL_CALL");
  const char* at = getenv("FAIL_AT");
  if (fd <= STDERR_FILENO || call == NULL || at == NULL) return 0;
  const int place = place_in(call, kind);
  if (place < 0 || ++calls[place] != atol(at)) return 0;
  const char* mark = getenv("FAIL_MARK");
  if (mark != NULL) {
    const long made = syscall(SYS_openat, AT_FDCWD, mark,
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) syscall(SYS_close, made);
  }
  const char* error = getenv("FAIL_ERRNO");
  errno = error != NULL ? atoi(error) : EIO;
  return 1;
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (should_fail("write", fd)) return -1;
  return syscall(SYS_write, fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (should_fail("write", fd)) return -1;
  return syscall(SYS_pwrite64, fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return pwrite(fd, buffer, size, offset);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (should_fail("lseek", fd)) return -1;
  return syscall(SYS_lseek, fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) {
  return lseek(fd, offset, whence);
}

int fsync(int fd) {
  if (should_fail("fsync", fd)) return -1;
  return (int)syscall(SYS_fsync, fd);
}

/* A failed close leaves the descriptor closed, as Linux does. */
int close(int fd) {
  const int failing = should_fail("close", fd);
  const int error = errno;
  const int closed = (int)syscall(SYS_close, fd);
  if (!failing) return closed;
  errno = error;
  return -1;
}

/* A rename or an unlink names no descriptor: each one counts. */
int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  if (should_fail("rename", STDERR_FILENO + 1)) return -1;
  return (int)syscall(SYS_renameat2, from_folder, from, to_folder, to, 0);
}

int rename(const char* from, const char* to) {
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int unlinkat(int folder, const char* path, int flags) {
  if (should_fail("unlink", STDERR_FILENO + 1)) return -1;
  return (int)syscall(SYS_unlinkat, folder, path, flags);
}

int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

static int open_at(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("NO_TMPFILE") != NULL) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return (int)syscall(SYS_openat, folder, path, flags, mode);
}

static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? (mode_t)va_arg(args, int)
             : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at(folder, path, flags, mode);
}
