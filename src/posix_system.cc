#include "posix_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "fd_io.h"
#include "messages.h"
#include "song_append.h"

namespace songentry {
namespace {

std::string reason(int error) { return reason_of(error); }

class PosixConsole : public Console {
 public:
  long read(char* buffer, size_t size, std::string* err) override {
    return read_fd(STDIN_FILENO, buffer, size, err);
  }

  bool write(std::string_view bytes, std::string* err) override {
    return write_all_fd(STDOUT_FILENO, bytes, err);
  }

  bool output_is_terminal() const override {
    return is_terminal(STDOUT_FILENO);
  }

  bool input_is_terminal() const override { return is_terminal(STDIN_FILENO); }

  void report(std::string_view message) override { report_error(message); }
};

// The stop signals: what a person or the system sends to end a run. While
// the song file is written they are held (blocked) and delivered once the
// write is done, because a fatal signal cuts a write of several pages short
// and the process dies before it could cut the torn record off again.
// Signals the program was started with ignored (nohup, a background job)
// stay ignored.
class HeldStopSignals {
  static constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

 public:
  HeldStopSignals() {
    sigset_t stop = stop_signals();
    (void)::sigprocmask(SIG_BLOCK, &stop, &before_);
  }
  ~HeldStopSignals() {
    // A stop signal that came meanwhile is delivered here, and ends the run.
    (void)::sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  HeldStopSignals(const HeldStopSignals&) = delete;
  HeldStopSignals& operator=(const HeldStopSignals&) = delete;

  static sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
  }

  // The stop signals that would end the program: those not ignored. The
  // program never changes their handling, so it is looked up once.
  static const sigset_t& fatal_stop_signals() {
    static const sigset_t set = look_up_fatal_stop_signals();
    return set;
  }

 private:
  static sigset_t look_up_fatal_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) {
      struct sigaction action = {};
      if (::sigaction(sig, nullptr, &action) == 0 &&
          action.sa_handler != SIG_IGN) {
        sigaddset(&set, sig);
      }
    }
    return set;
  }

  sigset_t before_;
};

enum class Lock { kTaken, kUnsupported, kStopped };

// Says who holds a lock that conflicts with one of `type` on fd's file.
std::string lock_holder(int fd, short type, const std::string& name) {
  struct flock probe = {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK ||
      probe.l_pid <= 0) {
    return "waiting for another process to finish with " + name;
  }
  return "waiting for process " + std::to_string(probe.l_pid) +
         (probe.l_type == F_WRLCK ? " to finish writing "
                                  : " to finish reading ") +
         name;
}

// Takes an fcntl lock of `type` (F_RDLCK or F_WRLCK) on the whole file. The
// stop signals must be held by the caller: while another process holds a
// conflicting lock, this waits, polling, and says so through `notify` once
// the wait passes about a second; a stop signal then ends the wait with
// kStopped and the signal in *stop_signal, taken off the pending ones. A
// file system without locks gives kUnsupported, with the reason.
Lock lock_whole_file(int fd, short type, const std::string& name,
                     const Notify& notify, int* stop_signal,
                     std::string* reason) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  const sigset_t& stop = HeldStopSignals::fatal_stop_signals();
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  long pause_ns = 1'000'000;
  for (;;) {
    if (::fcntl(fd, F_SETLK, &lock) == 0) return Lock::kTaken;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      *reason = std::strerror(errno);
      return Lock::kUnsupported;
    }
    if (!told &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(1)) {
      told = true;
      if (notify) notify(lock_holder(fd, type, name));
    }
    const struct timespec pause = {0, pause_ns};
    int sig = ::sigtimedwait(&stop, nullptr, &pause);
    if (sig > 0) {
      *stop_signal = sig;
      return Lock::kStopped;
    }
    pause_ns = std::min(pause_ns * 2, 50'000'000L);
  }
}

void unlock_whole_file(int fd) {
  struct flock lock = {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  (void)::fcntl(fd, F_SETLK, &lock);
}

class PosixDiskFile : public DiskFile {
 public:
  explicit PosixDiskFile(int fd) : fd_(fd) {}

  bool size(uint64_t* size, std::string* err) override {
    struct stat st;
    if (!fstat_fd(fd_, &st, err)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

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

 private:
  int fd_;
};

// The song file on disk.
//
// The lock protocol: every run holds an fcntl(2) write lock on the whole
// file (F_WRLCK, offset 0, length 0) while it checks the file and appends
// to it: once at the start, for the check of the whole file (and the
// repair of a torn tail), then for each block of records, from before it
// learns the file's size until the records are written, or cut back after
// a failed write. It never holds the lock while it waits for input. songlist
// holds a read lock (F_RDLCK) on the whole file just long enough to learn
// its size. The lock is taken on the descriptor the records are written
// through, and the file is read through that same descriptor, because
// closing any descriptor of the file would drop the process's locks.
//
// Under the lock no other run appends, so the records land where the file
// ended when the append began, and a failed append can be cut back to there
// without touching another run's records.
class PosixSongFile : public SongFile {
 public:
  PosixSongFile(int fd, std::string path, const SongFileOptions& options)
      : fd_(fd),
        path_(std::move(path)),
        disk_(fd),
        appender_(disk_, path_),
        durable_(options.durable),
        notify_(options.notify) {}
  ~PosixSongFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixSongFile(const PosixSongFile&) = delete;
  PosixSongFile& operator=(const PosixSongFile&) = delete;

  bool append(std::string_view records, std::string* err) override {
    HeldStopSignals held;
    bool exclusive = false;
    if (locking_) {
      std::string why;
      switch (
          lock_whole_file(fd_, F_WRLCK, path_, notify_, &stop_signal_, &why)) {
        case Lock::kTaken:
          exclusive = true;
          break;
        case Lock::kUnsupported:
          locking_ = false;
          tell(path_ + " cannot be locked (" + why +
               "); runs that append to it at the same time may mix up their "
               "notes");
          break;
        case Lock::kStopped:
          *err =
              "interrupted while waiting for another process to finish "
              "with " +
              path_;
          return false;
      }
    }
    std::string notice;
    bool ok = appender_.append(records, exclusive, &notice, err);
    if (!notice.empty()) tell(notice);
    if (exclusive) unlock_whole_file(fd_);
    if (ok && durable_ && !records.empty()) ok = sync(err);
    return ok;
  }

  bool close(std::string* err) override {
    int fd = fd_;
    fd_ = -1;
    std::string why;
    if (!close_fd(fd, &why)) {
      *err = "cannot write " + path_ + ": " + why;
      return false;
    }
    return true;
  }

  int stop_signal() const override { return stop_signal_; }

 private:
  bool sync(std::string* err) {
    std::string why;
    if (sync_fd_data(fd_, &why)) return true;
    *err = "cannot write " + path_ + " to the disk: " + why;
    return false;
  }

  void tell(const std::string& message) {
    if (notify_) notify_(message);
  }

  int fd_;
  std::string path_;
  PosixDiskFile disk_;
  SongAppender appender_;
  bool durable_;
  Notify notify_;
  bool locking_ = true;
  int stop_signal_ = 0;
};

// A file read from its start up to `limit` bytes.
class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, std::string path, uint64_t limit)
      : fd_(fd), path_(std::move(path)), left_(limit) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  long read(char* buffer, size_t size, std::string* err) override {
    size = static_cast<size_t>(std::min<uint64_t>(size, left_));
    if (size == 0) return 0;
    std::string why;
    long n = read_fd(fd_, buffer, size, &why);
    if (n < 0) {
      *err = "cannot read " + path_ + ": " + why;
      return -1;
    }
    left_ -= static_cast<uint64_t>(n);
    return n;
  }

 private:
  int fd_;
  std::string path_;
  uint64_t left_;
};

const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string not_a_song_file(const std::string& path, mode_t mode) {
  return "cannot use " + path + ": it is " + kind_of_file(mode) +
         ", and a song file must be a regular file";
}

}  // namespace

std::unique_ptr<Console> make_posix_console() {
  return std::make_unique<PosixConsole>();
}

// Only a regular file can be cut back and holds what was written to it, so
// nothing else is taken for a song file. O_NONBLOCK keeps the open itself
// from waiting on a FIFO or a device before it can be looked at; O_NOCTTY
// keeps a terminal from becoming the program's.
std::unique_ptr<SongFile> open_posix_song_file(const std::string& path,
                                               const SongFileOptions& options,
                                               int* stop_signal,
                                               std::string* err) {
  int fd =
      open_fd(path.c_str(),
              O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
              S_IRUSR | S_IWUSR);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if ((error == EISDIR || error == ENXIO) && ::stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      *err = not_a_song_file(path, st.st_mode);
    } else {
      *err = "cannot open " + path + ": " + reason(error);
    }
    return nullptr;
  }
  struct stat st;
  std::string why;
  if (!fstat_fd(fd, &st, &why)) {
    ::close(fd);
    *err = "cannot open " + path + ": " + why;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = not_a_song_file(path, st.st_mode);
    return nullptr;
  }
  (void)::fcntl(fd, F_SETFL, O_APPEND);
  auto file = std::make_unique<PosixSongFile>(fd, path, options);
  // Before the first prompt: a damaged file is refused before anything is
  // typed, and a torn tail is cut off.
  if (!file->append({}, err)) {
    *stop_signal = file->stop_signal();
    return nullptr;
  }
  return file;
}

std::unique_ptr<InputFile> open_posix_song_to_read(const std::string& path,
                                                   const Notify& notify,
                                                   std::string* err) {
  const std::string name = escape_bytes(path);
  int fd = open_fd(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot open " + name + ": " + reason(errno);
    return nullptr;
  }
  uint64_t limit = UINT64_MAX;
  struct stat st;
  std::string why;
  if (fstat_fd(fd, &st, &why) && S_ISREG(st.st_mode)) {
    HeldStopSignals held;
    int stop_signal = 0;
    switch (lock_whole_file(fd, F_RDLCK, name, notify, &stop_signal, &why)) {
      case Lock::kTaken:
        // Appends only add after this size, and a run writes only under
        // its write lock, so the bytes up to it are whole runs' records.
        if (fstat_fd(fd, &st, &why)) {
          limit = static_cast<uint64_t>(st.st_size);
        }
        unlock_whole_file(fd);
        break;
      case Lock::kUnsupported:
        break;
      case Lock::kStopped:
        ::close(fd);
        die_of_signal(stop_signal);
    }
  }
  return std::make_unique<PosixInputFile>(fd, name, limit);
}

void die_of_signal(int sig) {
  (void)::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  (void)::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(sig);
  // Not reached: the signal, now unblocked and at its default, ends the
  // program.
  ::_exit(128 + sig);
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
