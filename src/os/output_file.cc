#include "os/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

#include "base/messages.h"
#include "os/fd_io.h"
#include "os/stop_signals.h"

namespace songentry {
namespace {

// Short, so that the longest name the folder takes can still be written.
constexpr char kTempName[] = ".songexport.XXXXXX";
// How many links are followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// The named temporary file, for the stop-signal handler; null when none.
std::atomic<const char*> named_temp{nullptr};
struct sigaction before_handler[std::size(kStopSignals)];

// Removes the named temporary file and ends the program as `sig` would.
// Only async-signal-safe calls.
void remove_temp_and_stop(int sig) {
  const char* name = named_temp.load();
  if (name != nullptr) ::unlink(name);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(sig, &fallback, nullptr);
  // Held while the handler runs; delivered, at its default, on return.
  (void)::raise(sig);
}

// With the stop signals held: from now on a stop signal removes `name`
// (unless the signal is ignored, and so would not end the program).
void remove_on_stop(const char* name) {
  named_temp = name;
  struct sigaction handler = {};
  handler.sa_handler = remove_temp_and_stop;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], nullptr, &before_handler[i]);
    if (before_handler[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &handler, nullptr);
  }
}

// With the stop signals held: undoes remove_on_stop.
void keep_on_stop() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], &before_handler[i], nullptr);
  }
  named_temp = nullptr;
}

// The name of a file `name` beside `path`.
std::string beside(const std::string& path, std::string_view name) {
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string()
                                     : path.substr(0, slash + 1)) +
         std::string(name);
}

// Follows links at `path` to the name that the file replaced has. Returns
// false with *error on a loop of links or a link that cannot be read.
bool follow_links(std::string* path, int* error) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st = {};
    if (::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> target(static_cast<size_t>(st.st_size) + 256);
    const ssize_t n = ::readlink(path->c_str(), target.data(), target.size());
    if (n < 0) {
      *error = errno;
      return false;
    }
    const std::string text(target.data(), static_cast<size_t>(n));
    *path = text.front() == '/' ? text : beside(*path, text);
  }
  *error = ELOOP;
  return false;
}

// Whether an O_TMPFILE open that failed with `error` failed because the
// file system (or the kernel) has no unnamed files.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Whether a file opened with O_TMPFILE can be given a name: by its
// descriptor (AT_EMPTY_PATH, which needs a privilege) or through /proc.
bool can_link_unnamed() {
  return ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0;
}

// A new name beside `path` for the temporary file, from kTempName.
std::string random_temp_name(const std::string& path) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::string name = kTempName;
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (char& c : name) {
    if (c == 'X') c = kLetters[letter(random)];
  }
  return beside(path, name);
}

// Gives the file open at `fd` (O_TMPFILE) the name `name`. Returns 0 or
// errno.
int link_fd(int fd, const std::string& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  return errno;
}

std::string shown_output(const std::string& path) {
  return path == kStandardOutput ? "standard output" : shown_path(path);
}

// Makes the file that is to replace `target`: unnamed where the file
// system allows it, otherwise named beside it (in *temp_path) and removed
// on a stop signal. Returns its descriptor, or -1 with errno set.
int make_replacement(const std::string& target, bool exists,
                     std::string* temp_path) {
  int fd = -1;
  errno = EOPNOTSUPP;
  if (can_link_unnamed()) {
    fd = open_fd(folder_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                 0666);
  }
  if (fd >= 0 || !no_unnamed_files(errno)) return fd;
  std::string name = beside(target, kTempName);
  HeldStopSignals held;
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  *temp_path = std::move(name);
  remove_on_stop(temp_path->c_str());
  // mkstemp makes the file private; a new file gets a new file's mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (!exists && ::fchmod(fd, 0666 & ~mask) != 0) return -1;
  return fd;
}

// Gives the file open as `fd` the owner (when running as root), group and
// mode of the file `st` describes. False with errno set on failure.
bool take_owner_and_mode(int fd, const struct stat& st) {
  // The owner first: a change of owner clears the set-user-ID bits.
  if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, st.st_mode & 07777) == 0;
}

}  // namespace

OutputFile::~OutputFile() {
  std::string ignored;
  if (!temp_path_.empty()) {
    HeldStopSignals held;
    ::unlink(temp_path_.c_str());
    keep_on_stop();
  }
  if (fd_ >= 0) (void)close_fd(fd_, &ignored);
  if (stream_fd_ > STDERR_FILENO) (void)close_fd(stream_fd_, &ignored);
}

std::string OutputFile::failure(std::string_view reason) const {
  return "cannot write " + shown_output(path_) + ": " + std::string(reason);
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path,
                                             std::string* err) {
  if (path == kStandardOutput) return to_stream(path, STDOUT_FILENO);
  const auto refuse = [&](std::string_view reason) {
    *err = "cannot write " + shown_path(path) + ": " + std::string(reason);
    return nullptr;
  };
  if (path.empty()) return refuse(reason_of(ENOENT));
  struct stat st = {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return refuse(reason_of(errno));
  if (exists && S_ISDIR(st.st_mode)) return refuse("it is a folder");
  if (path.back() == '/') return refuse("the name of a folder");
  if (exists && !S_ISREG(st.st_mode)) {
    const int device = open_fd(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (device < 0) return refuse(reason_of(errno));
    return to_stream(path, device);
  }

  std::unique_ptr<OutputFile> out(new OutputFile());
  out->path_ = path;
  out->target_ = path;
  int error = 0;
  if (!follow_links(&out->target_, &error)) return refuse(reason_of(error));
  out->fd_ = make_replacement(out->target_, exists, &out->temp_path_);
  if (out->fd_ < 0) return refuse(reason_of(errno));
  if (exists && !take_owner_and_mode(out->fd_, st)) {
    return refuse(reason_of(errno));
  }
  return out;
}

std::unique_ptr<OutputFile> OutputFile::to_stream(const std::string& path,
                                                  int stream_fd) {
  std::unique_ptr<OutputFile> out(new OutputFile());
  out->path_ = path;
  out->stream_fd_ = stream_fd;
  return out;
}

bool OutputFile::write_through(std::string_view bytes, std::string* err) {
  return send(bytes, err);
}

bool OutputFile::write(std::string_view bytes, std::string* err) {
  if (fd_ < 0) {
    held_.append(bytes);
    return true;
  }
  std::string why;
  if (write_all_fd(fd_, bytes, &why)) return true;
  *err = failure(why);
  return false;
}

bool OutputFile::finish(std::string* err) {
  return stream_fd_ >= 0 ? copy_to_stream(err) : put_in_place(err);
}

bool OutputFile::copy_to_stream(std::string* err) {
  std::string why;
  if (!send(held_, err)) return false;
  if (stream_fd_ > STDERR_FILENO) {
    const int closing = stream_fd_;
    stream_fd_ = -1;
    if (!close_fd(closing, &why)) {
      *err = "cannot write " + shown_output(path_) + ": " + why;
      return false;
    }
  }
  return true;
}

bool OutputFile::send(std::string_view bytes, std::string* err) {
  std::string why;
  int error = 0;
  if (write_all_fd(stream_fd_, bytes, &why, &error)) return true;
  reader_gone_ = error == EPIPE && path_ == kStandardOutput;
  *err = "cannot write " + shown_output(path_) + ": " + why;
  return false;
}

bool OutputFile::put_in_place(std::string* err) {
  std::string why;
  if (!sync_fd(fd_, &why)) {
    *err = failure(why);
    return false;
  }
  {
    // A stop signal now waits until the file is in place, or the
    // temporary name gone.
    HeldStopSignals held;
    if (temp_path_.empty()) {
      if (!link_in(&why)) {
        *err = failure(why);
        return false;
      }
    } else {
      if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
        *err = failure(reason_of(errno));
        return false;
      }
      keep_on_stop();
      temp_path_.clear();
    }
  }
  const int closing = fd_;
  fd_ = -1;
  if (!close_fd(closing, &why)) {
    *err = failure(why);
    return false;
  }
  // Where the folder cannot be synced (some file systems refuse), the
  // rename itself has still happened.
  std::string ignored;
  (void)sync_folder(folder_of(target_), &ignored);
  return true;
}

// Names the unnamed file: a missing target at once, an existing one by a
// temporary name renamed over it, since link(2) does not replace.
bool OutputFile::link_in(std::string* why) {
  int error = link_fd(fd_, target_);
  if (error == 0) return true;
  for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
    const std::string name = random_temp_name(target_);
    error = link_fd(fd_, name);
    if (error != 0) continue;
    if (::rename(name.c_str(), target_.c_str()) == 0) return true;
    error = errno;
    ::unlink(name.c_str());
  }
  *why = reason_of(error);
  return false;
}

bool names_terminal(const std::string& path) {
  struct stat st = {};
  if (path == kStandardOutput || ::stat(path.c_str(), &st) != 0 ||
      !S_ISCHR(st.st_mode)) {
    return false;
  }
  // Only a device can be a terminal, and opening one neither waits nor
  // makes it the controlling terminal with these flags.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // the open for writing tells why
  const bool terminal = ::isatty(fd) != 0;
  ::close(fd);
  return terminal;
}

bool is_same_file(const std::string& out, const std::string& path) {
  struct stat out_stat = {};
  struct stat path_stat = {};
  std::string ignored;
  const bool found = out == kStandardOutput
                         ? fstat_fd(STDOUT_FILENO, &out_stat, &ignored)
                         : ::stat(out.c_str(), &out_stat) == 0;
  return found && ::stat(path.c_str(), &path_stat) == 0 &&
         out_stat.st_dev == path_stat.st_dev &&
         out_stat.st_ino == path_stat.st_ino;
}

}  // namespace songentry
