#include "posix_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "report.h"
#include "whole_append.h"

namespace songentry {
namespace {

std::string reason(int error) { return std::strerror(error); }

// Whether a call that failed with errno should be made again: after a
// signal, or, on a descriptor that another program left in non-blocking
// mode, once it is ready for `events`.
bool should_retry(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready = {fd, events, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// read(2) and write(2) that go on after a signal and wait where the
// descriptor is non-blocking. On failure they return -1 and set *err to
// the reason.
long read_retrying(int fd, char* buffer, size_t size, std::string* err) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (should_retry(fd, POLLIN)) continue;
    *err = reason(errno);
    return -1;
  }
}

long write_retrying(int fd, std::string_view bytes, std::string* err) {
  for (;;) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<long>(n);
    if (should_retry(fd, POLLOUT)) continue;
    *err = reason(errno);
    return -1;
  }
}

class PosixConsole : public Console {
 public:
  long read(char* buffer, size_t size, std::string* err) override {
    return read_retrying(STDIN_FILENO, buffer, size, err);
  }

  bool write(std::string_view bytes, std::string* err) override {
    while (!bytes.empty()) {
      long n = write_retrying(STDOUT_FILENO, bytes, err);
      if (n < 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool output_is_terminal() const override {
    return ::isatty(STDOUT_FILENO) == 1;
  }

  bool input_is_terminal() const override {
    return ::isatty(STDIN_FILENO) == 1;
  }

  void report(std::string_view message) override { report_error(message); }
};

// Holds an advisory write lock on the whole file for its lifetime, so that
// runs appending to the same file take turns. Where the file system has no
// locks, appending goes on without: O_APPEND still keeps each write whole.
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd_, F_SETLKW, &lock) != 0) {
      if (errno != EINTR) return;
    }
    locked_ = true;
  }
  ~FileLock() {
    if (!locked_) return;
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_SETLK, &lock);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
  bool locked_ = false;
};

class PosixDiskFile : public DiskFile {
 public:
  explicit PosixDiskFile(int fd) : fd_(fd) {}

  bool size(uint64_t* size, std::string* err) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      *err = reason(errno);
      return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  // The descriptor is in O_APPEND mode: every write lands at the end.
  long write(std::string_view bytes, std::string* err) override {
    return write_retrying(fd_, bytes, err);
  }

  bool truncate(uint64_t size, std::string* err) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno == EINTR) continue;
      *err = reason(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

class PosixSongFile : public SongFile {
 public:
  PosixSongFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixSongFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixSongFile(const PosixSongFile&) = delete;
  PosixSongFile& operator=(const PosixSongFile&) = delete;

  // Under the lock no other run appends, so the records land where the
  // file ended when the append began, and a failed append can be cut back
  // to there without touching another run's records.
  bool append(std::string_view records, std::string* err) override {
    FileLock lock(fd_);
    PosixDiskFile disk(fd_);
    return append_whole(disk, path_, records, err);
  }

  bool close(std::string* err) override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      *err = "cannot write " + path_ + ": " + reason(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
  std::string path_;
};

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  long read(char* buffer, size_t size, std::string* err) override {
    std::string why;
    long n = read_retrying(fd_, buffer, size, &why);
    if (n < 0) *err = "cannot read " + path_ + ": " + why;
    return n;
  }

 private:
  int fd_;
  std::string path_;
};

// open() that goes on after a signal.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::unique_ptr<Console> make_posix_console() {
  return std::make_unique<PosixConsole>();
}

std::unique_ptr<SongFile> open_posix_song_file(const std::string& path,
                                               std::string* err) {
  int fd = open_retrying(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC,
                         S_IRUSR | S_IWUSR);
  if (fd < 0) {
    *err = "cannot open " + path + ": " + reason(errno);
    return nullptr;
  }
  return std::make_unique<PosixSongFile>(fd, path);
}

std::unique_ptr<InputFile> open_posix_input_file(const std::string& path,
                                                 std::string* err) {
  // O_NOCTTY: naming a terminal device must not make it ours.
  int fd = open_retrying(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot open " + escape_bytes(path) + ": " + reason(errno);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd, escape_bytes(path));
}

void hold_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: those below are open.
    int placeholder =
        ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (placeholder != fd && placeholder >= 0) ::close(placeholder);
  }
}

void ignore_fatal_write_signals() {
  // signal() fails only for a signal number that does not exist.
  (void)::signal(SIGPIPE, SIG_IGN);
  (void)::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace songentry
