#include "os/posix_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/messages.h"
#include "os/fd_io.h"
#include "os/stop_signals.h"

namespace songentry {
namespace {

// Whether a write to `fd` can never wait for another program: a regular
// file, or the null device. A pipe, a terminal (stopped with Ctrl-S) or a
// socket can keep a write waiting for its reader.
bool writes_never_wait(int fd) {
  struct stat out;
  std::string why;
  if (!fstat_fd(fd, &out, &why)) return false;
  if (S_ISREG(out.st_mode)) return true;
  struct stat null;
  return S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && out.st_rdev == null.st_rdev;
}

// With `hold_stop_signals`, the stop signals are held for as long as the
// console lives except while it waits for input or for output to be taken:
// what the program does between two waits (take the notes of a block of
// input, store them) is done whole before a stop signal ends it. Writes
// that may wait let them through, so that output nobody reads never keeps
// the program from being stopped; the records are stored before the
// prompts go out. Writes to a file or to the null device never wait, and
// go with the signals held: the mask is then set once for the run and
// opened only in the wait for input (one call, ppoll, with the read).
class PosixConsole : public Console {
 public:
  explicit PosixConsole(bool hold_stop_signals) {
    if (hold_stop_signals) {
      held_.emplace();
      writes_wait_ = !writes_never_wait(STDOUT_FILENO);
    }
  }

  // A stop signal ends the wait for input, never the moment between a
  // read and the use of what it took.
  long read(char* buffer, size_t size, std::string* err) override {
    if (held_) held_->wait_until_ready(STDIN_FILENO, POLLIN);
    return read_fd(STDIN_FILENO, buffer, size, err);
  }

  bool write(std::string_view bytes, std::string* err) override {
    if (!writes_wait_) return write_all_fd(STDOUT_FILENO, bytes, err);
    LetThrough during(held_);
    return write_all_fd(STDOUT_FILENO, bytes, err);
  }

  bool output_is_terminal() const override {
    return is_terminal(STDOUT_FILENO);
  }

  bool input_is_terminal() const override { return is_terminal(STDIN_FILENO); }

  void report(std::string_view message) override { report_error(message); }

 private:
  // The signals held let through for the life of this object.
  class LetThrough {
   public:
    explicit LetThrough(std::optional<HeldStopSignals>& held) : held_(held) {
      if (held_) held_->let_through();
    }
    ~LetThrough() {
      if (held_) held_->hold_again();
    }
    LetThrough(const LetThrough&) = delete;
    LetThrough& operator=(const LetThrough&) = delete;

   private:
    std::optional<HeldStopSignals>& held_;
  };

  std::optional<HeldStopSignals> held_;
  bool writes_wait_ = false;
};

std::string not_a_song_file(const std::string& name, mode_t mode) {
  return "cannot use " + name + ": it is " + kind_of_file(mode) +
         ", and a song file must be a regular file";
}

// Opens the song file at `path` (called `name`) for reading and appending,
// creating it when missing, and refuses anything but a regular file: only
// a regular file can be cut back and holds what was written to it.
// O_NONBLOCK keeps the open itself from waiting on a FIFO or a device before
// it can be looked at; O_NOCTTY keeps a terminal from becoming the
// program's. Returns the descriptor, or -1 with *err set; *st is what
// fstat(2) told of it.
int open_song_file(const std::string& path, const std::string& name,
                   struct stat* opened, std::string* err) {
  int fd =
      open_fd(path.c_str(),
              O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
              S_IRUSR | S_IWUSR);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if ((error == EISDIR || error == ENXIO) && ::stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      *err = not_a_song_file(name, st.st_mode);
    } else {
      *err = "cannot open " + name + ": " + reason_of(error);
    }
    return -1;
  }
  std::string why;
  if (!fstat_fd(fd, opened, &why)) {
    ::close(fd);
    *err = "cannot open " + name + ": " + why;
    return -1;
  }
  if (!S_ISREG(opened->st_mode)) {
    ::close(fd);
    *err = not_a_song_file(name, opened->st_mode);
    return -1;
  }
  (void)::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

// The locks and the size of a file, through the descriptor `fd_` that
// the file is read by: fcntl(2) locks are the process's, and closing any
// descriptor of the file would drop them. Closing it is the file's own.
template <typename File>
class PosixDescriptorFile : public File {
 public:
  TryLock try_lock(LockKind kind, std::string* err) override {
    return PosixFileLock(fd_).try_lock(kind, err);
  }
  void unlock() override { PosixFileLock(fd_).unlock(); }
  void lock_holder(LockKind kind, long* pid, bool* writing) override {
    PosixFileLock(fd_).lock_holder(kind, pid, writing);
  }

  bool size(uint64_t* size, std::string* err) override {
    struct stat st;
    if (!fstat_fd(fd_, &st, err)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

 protected:
  explicit PosixDescriptorFile(int fd) : fd_(fd) {}

  int fd_;
};

// A descriptor of a file on disk, with fcntl(2) locks on the whole file.
class PosixDiskFile final : public PosixDescriptorFile<DiskFile> {
 public:
  // `path` is where reopen() opens the file again, and `name` how messages
  // call it.
  PosixDiskFile(int fd, const struct stat& opened, std::string path,
                std::string name)
      : PosixDescriptorFile(fd),
        device_(opened.st_dev),
        inode_(opened.st_ino),
        path_(std::move(path)),
        name_(std::move(name)) {}
  ~PosixDiskFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixDiskFile(const PosixDiskFile&) = delete;
  PosixDiskFile& operator=(const PosixDiskFile&) = delete;

  // The descriptor is in O_APPEND mode: every write lands at the end.
  long write(std::string_view bytes, std::string* err) override {
    return write_fd(fd_, bytes, err);
  }

  bool truncate(uint64_t size, std::string* err) override {
    return truncate_fd(fd_, size, err);
  }

  long read_at(uint64_t offset, char* buffer, size_t size,
               std::string* err) override {
    return read_fd_at(fd_, offset, buffer, size, err);
  }

  bool sync(std::string* err) override { return sync_fd_data(fd_, err); }

  bool close(std::string* err) override {
    const int closing = fd_;
    fd_ = -1;
    return close_fd(closing, err);
  }

  // One stat(2) of the path tells both: a descriptor's file keeps its
  // device and inode, so the path names it when it leads to them, and
  // what it leads to then is this file, whose size it gives.
  bool names_path(bool* same, uint64_t* size, std::string* err) override {
    struct stat at_path;
    if (::stat(path_.c_str(), &at_path) != 0) {
      if (errno != ENOENT) {
        *err = reason_of(errno);
        return false;
      }
      *same = false;
      return true;
    }
    *same = at_path.st_dev == device_ && at_path.st_ino == inode_;
    *size = static_cast<uint64_t>(at_path.st_size);
    return true;
  }

  bool reopen(std::string* err) override {
    struct stat st;
    const int opened = open_song_file(path_, name_, &st, err);
    if (opened < 0) return false;
    // Closing the old descriptor drops nothing of the new file's: its
    // locks are taken after.
    ::close(fd_);
    fd_ = opened;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
  }

 private:
  dev_t device_;
  ino_t inode_;
  std::string path_;
  std::string name_;
};

// A descriptor of a file open for reading: a regular file, read at
// offsets of its own, or a stream, read in order.
class PosixFileToRead final : public PosixDescriptorFile<ReadableFile> {
 public:
  PosixFileToRead(int fd, bool stream)
      : PosixDescriptorFile(fd), stream_(stream) {}
  ~PosixFileToRead() override { ::close(fd_); }
  PosixFileToRead(const PosixFileToRead&) = delete;
  PosixFileToRead& operator=(const PosixFileToRead&) = delete;

  long read_at(uint64_t offset, char* buffer, size_t size,
               std::string* err) override {
    return stream_ ? read_fd(fd_, buffer, size, err)
                   : read_fd_at(fd_, offset, buffer, size, err);
  }

 private:
  bool stream_;
};

struct flock whole_file(LockKind kind) {
  struct flock lock = {};
  lock.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

TryLock PosixFileLock::try_lock(LockKind kind, std::string* err) {
  struct flock lock = whole_file(kind);
  if (::fcntl(fd_, F_SETLK, &lock) == 0) return TryLock::kTaken;
  const int error = errno;
  if (error == EAGAIN || error == EACCES || error == EINTR) {
    return TryLock::kBusy;
  }
  *err = reason_of(error);
  // What file systems without record locks answer (NFS without lockd,
  // some FUSE ones); anything else is a failure of this file.
  if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP ||
      error == EINVAL || error == ENOSYS) {
    return TryLock::kUnsupported;
  }
  return TryLock::kFailed;
}

void PosixFileLock::unlock() {
  struct flock lock = whole_file(LockKind::kShared);
  lock.l_type = F_UNLCK;
  (void)::fcntl(fd_, F_SETLK, &lock);
}

void PosixFileLock::lock_holder(LockKind kind, long* pid, bool* writing) {
  struct flock probe = whole_file(kind);
  *pid = 0;
  *writing = false;
  if (::fcntl(fd_, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return;
  *pid = probe.l_pid;
  *writing = probe.l_type == F_WRLCK;
}

std::unique_ptr<Console> make_posix_console(bool hold_stop_signals) {
  return std::make_unique<PosixConsole>(hold_stop_signals);
}

std::unique_ptr<DiskFile> open_posix_disk_file(const std::string& path,
                                               const std::string& name,
                                               std::string* err) {
  struct stat opened;
  const int fd = open_song_file(path, name, &opened, err);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixDiskFile>(fd, opened, path, name);
}

namespace {

// The descriptor `fd`, open for reading, as a ReadableFile, once it is
// found to be a regular file or a stream; otherwise closes it.
std::unique_ptr<ReadableFile> file_to_read(int fd, const std::string& name,
                                           bool* stream, std::string* err) {
  struct stat st;
  std::string why;
  if (!fstat_fd(fd, &st, &why)) {
    ::close(fd);
    *err = "cannot read " + name + ": " + why;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    *err = "cannot read " + name + ": it is " + kind_of_file(st.st_mode) +
           ", and a song file is a regular file, a FIFO or a pipe";
    return nullptr;
  }
  *stream = S_ISFIFO(st.st_mode);
  return std::make_unique<PosixFileToRead>(fd, *stream);
}

}  // namespace

std::unique_ptr<ReadableFile> open_posix_file_to_read(const std::string& path,
                                                      const std::string& name,
                                                      bool* stream,
                                                      std::string* err) {
  int fd = open_fd(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot open " + name + ": " + reason_of(errno);
    return nullptr;
  }
  return file_to_read(fd, name, stream, err);
}

std::unique_ptr<ReadableFile> open_posix_standard_input_to_read(
    const std::string& name, bool* stream, std::string* err) {
  // A copy of descriptor 0, which the file closes as its own.
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (fd < 0) {
    *err = "cannot read " + name + ": " + reason_of(errno);
    return nullptr;
  }
  return file_to_read(fd, name, stream, err);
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

}  // namespace songentry
