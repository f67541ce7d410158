#include "songfile/song_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "os/fd_io.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "songfile/file_lock.h"

namespace songentry {
namespace {

bool read_all(int fd, std::string* bytes, std::string* why) {
  bytes->clear();
  char buffer[64 * 1024];
  for (;;) {
    const long n = read_fd_at(fd, bytes->size(), buffer, sizeof buffer, why);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file in the folder of `path`, named after it, mode 0600.
// Returns its descriptor, or -1 with *why set.
int make_temp_beside(const std::string& path, const char* suffix,
                     std::string* temp_path, std::string* why) {
  std::string name = folder_of(path) + "/." + base_of(path) + suffix;
  name += ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = reason_of(errno);
    return -1;
  }
  *temp_path = name;
  return fd;
}

}  // namespace

bool song_file_can_be_locked(const std::string& path, std::string* why) {
  const int fd =
      open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;
  PosixFileLock lock(fd);
  const TryLock tried = lock.try_lock(LockKind::kShared, why);
  // Closing the descriptor drops the lock.
  ::close(fd);
  return tried == TryLock::kTaken || tried == TryLock::kBusy;
}

std::string cannot_lock_to_replace(const std::string& name,
                                   const std::string& why) {
  return "cannot lock " + name + " (" + why +
         "), so a note another run adds while it is replaced would be lost; "
         "--force replaces it all the same";
}

std::string backup_path_of(const std::string& path) { return path + "~"; }

SongReplacement::~SongReplacement() { release(); }

void SongReplacement::release() {
  if (!temp_path_.empty()) {
    (void)::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  // Closing the descriptor drops the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_.reset();
}

bool SongReplacement::begin(const std::string& path,
                            const ReplaceOptions& options, std::string* err) {
  path_ = escape_bytes(path);
  target_ = path;
  // A symbolic link stays: the file it points to is replaced.
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      *err = "cannot open " + path_ + ": " + reason_of(errno);
      return false;
    }
    target_ = resolved;
    std::free(resolved);
  }
  held_.emplace();
  Opened opened;
  while ((opened = open_and_lock(options, err)) == Opened::kAgain) {
  }
  if (opened == Opened::kFailed) return false;
  std::string why;
  if (!read_all(fd_, &current_, &why)) {
    *err = "cannot read " + path_ + ": " + why;
    return false;
  }
  return true;
}

SongReplacement::Opened SongReplacement::open_and_lock(
    const ReplaceOptions& options, std::string* err) {
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  existed_ = true;
  fd_ = open_fd(target_.c_str(), kFlags);
  if (fd_ < 0 && errno == ENOENT) {
    existed_ = false;
    fd_ =
        open_fd(target_.c_str(), kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd_ < 0 && errno == EEXIST) return Opened::kAgain;
  }
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    *err = "cannot open " + path_ + ": " + reason_of(errno);
    return Opened::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "cannot use " + path_ +
           ": it is not a regular file, and a song file must be one";
    return Opened::kFailed;
  }
  std::string why;
  PosixFileLock lock(fd_);
  switch (lock_whole_file(lock, posix_lock_waiter(), LockKind::kExclusive,
                          path_, options.notify, &stop_signal_, &why)) {
    case Lock::kTaken:
      break;
    case Lock::kFailed:
      *err = "cannot lock " + path_ + ": " + why;
      return Opened::kFailed;
    case Lock::kUnsupported:
      if (!options.force) {
        *err = cannot_lock_to_replace(path_, why);
        return Opened::kFailed;
      }
      if (options.notify) {
        options.notify(path_ + " cannot be locked (" + why +
                       "); replacing it all the same, as --force asks");
      }
      break;
    case Lock::kStopped:
      *err = interrupted_message(path_);
      return Opened::kFailed;
  }
  // The name may have been given to a new file while this run waited; the
  // lock on the old one then guards nothing.
  struct stat now;
  if (::stat(target_.c_str(), &now) != 0 || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    ::close(fd_);
    fd_ = -1;
    return Opened::kAgain;
  }
  mode_ = st.st_mode & 07777;
  owner_ = st.st_uid;
  group_ = st.st_gid;
  return Opened::kOpen;
}

bool SongReplacement::write_whole(int fd, std::string_view bytes,
                                  std::string* why) const {
  // The owner first: changing it may clear the set-ID bits of the mode.
  if ((::geteuid() == 0 && ::fchown(fd, owner_, group_) != 0) ||
      ::fchmod(fd, mode_) != 0) {
    *why = reason_of(errno);
    ::close(fd);
    return false;
  }
  bool ok = write_all_fd(fd, bytes, why) && sync_fd(fd, why);
  std::string closing;
  if (!close_fd(fd, &closing) && ok) {
    ok = false;
    *why = closing;
  }
  return ok;
}

bool SongReplacement::keep_backup(std::string* why) {
  // A hard link under a temporary name, renamed over the backup, so that
  // NAME~ too is always one whole file.
  std::string link_path;
  const int placeholder = make_temp_beside(target_, "~", &link_path, why);
  if (placeholder < 0) return false;
  ::close(placeholder);
  (void)::unlink(link_path.c_str());
  bool kept = ::link(target_.c_str(), link_path.c_str()) == 0;
  if (!kept) {
    // No hard links here: a copy of the bytes read under the lock.
    const int copy =
        open_fd(link_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
    if (copy < 0) {
      *why = reason_of(errno);
      return false;
    }
    kept = write_whole(copy, current_, why);
  }
  if (kept &&
      ::rename(link_path.c_str(), backup_path_of(target_).c_str()) != 0) {
    kept = false;
    *why = reason_of(errno);
  }
  if (!kept) (void)::unlink(link_path.c_str());
  return kept;
}

bool SongReplacement::replace(std::string_view bytes, std::string* err) {
  std::string why;
  const int fd = make_temp_beside(target_, "", &temp_path_, &why);
  if (fd < 0 || !write_whole(fd, bytes, &why)) {
    *err = "cannot write a new " + path_ + " beside it: " + why;
    return false;
  }
  if (existed_ && !keep_backup(&why)) {
    *err = "cannot keep " + path_ + " as " +
           escape_bytes(backup_path_of(path_)) + ": " + why;
    return false;
  }
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    *err = "cannot replace " + path_ + ": " + reason_of(errno);
    return false;
  }
  temp_path_.clear();
  const bool synced = sync_folder(folder_of(target_), &why);
  release();
  if (!synced) {
    *err = path_ +
           " was replaced, but its folder could not be flushed to the disk: " +
           why;
    return false;
  }
  return true;
}

}  // namespace songentry
