#include "os/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace songentry {
namespace {

// Whether a call that failed with errno should be made again: after a
// signal, or, on a non-blocking descriptor, once it is ready for `events`.
bool should_retry(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready = {fd, events, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Makes `call` (a system call returning -1 and errno on failure) again
// while should_retry says so. Sets *err on failure.
template <typename Call>
auto retrying(int fd, short events, std::string* err, int* error_number,
              Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0) return result;
    if (should_retry(fd, events)) continue;
    if (error_number != nullptr) *error_number = errno;
    *err = reason_of(errno);
    return result;
  }
}

// The calls that cannot block, made again after EINTR only.
template <typename Call>
bool until_done(std::string* err, Call call) {
  while (call() != 0) {
    if (errno == EINTR) continue;
    *err = reason_of(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string reason_of(int error) { return std::strerror(error); }

long read_fd(int fd, char* buffer, size_t size, std::string* err) {
  return static_cast<long>(retrying(fd, POLLIN, err, nullptr,
                                    [&] { return ::read(fd, buffer, size); }));
}

long read_fd_at(int fd, uint64_t offset, char* buffer, size_t size,
                std::string* err) {
  return static_cast<long>(retrying(fd, POLLIN, err, nullptr, [&] {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
  }));
}

long write_fd(int fd, std::string_view bytes, std::string* err,
              int* error_number) {
  return static_cast<long>(retrying(fd, POLLOUT, err, error_number, [&] {
    return ::write(fd, bytes.data(), bytes.size());
  }));
}

bool write_all_fd(int fd, std::string_view bytes, std::string* err,
                  int* error_number) {
  while (!bytes.empty()) {
    const long n = write_fd(fd, bytes, err, error_number);
    if (n < 0) return false;
    // A write that takes nothing and reports nothing would never end.
    if (n == 0) {
      *err = "nothing written";
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int open_fd(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool fstat_fd(int fd, struct stat* st, std::string* err) {
  return until_done(err, [&] { return ::fstat(fd, st); });
}

bool stat_path(const std::string& path, struct stat* st) {
  return ::stat(path.c_str(), st) == 0;
}

const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

int64_t seek_fd(int fd, int64_t offset, int whence, std::string* err) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) *err = reason_of(errno);
  return at;
}

bool truncate_fd(int fd, uint64_t size, std::string* err) {
  return until_done(err,
                    [&] { return ::ftruncate(fd, static_cast<off_t>(size)); });
}

bool sync_fd_data(int fd, std::string* err) {
  return until_done(err, [&] { return ::fdatasync(fd); });
}

bool sync_fd(int fd, std::string* err) {
  return until_done(err, [&] { return ::fsync(fd); });
}

bool close_fd(int fd, std::string* err) {
  if (::close(fd) == 0 || errno == EINTR) return true;
  *err = reason_of(errno);
  return false;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool sync_folder(const std::string& folder, std::string* err) {
  const int fd = open_fd(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = reason_of(errno);
    return false;
  }
  const bool ok = sync_fd(fd, err);
  std::string ignored;
  (void)close_fd(fd, &ignored);
  return ok;
}

}  // namespace songentry
