// LD_PRELOAD shim: a file system without fcntl locks. Every lock request
// (F_SETLK, F_SETLKW, F_GETLK and their OFD forms) fails with ENOLCK, as
// on a network or FUSE file system that has none; every other fcntl call
// goes through.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

bool is_lock_command(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK ||
         cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
}

using Fcntl = int (*)(int, int, ...);

int call(Fcntl real, int fd, int cmd, void* arg) {
  if (is_lock_command(cmd)) {
    errno = ENOLCK;
    return -1;
  }
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const Fcntl real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
  return call(real, fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const Fcntl real =
      reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl64"));
  return call(real, fd, cmd, arg);
}
