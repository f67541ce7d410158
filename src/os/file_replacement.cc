#include "os/file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/messages.h"
#include "os/fd_io.h"

namespace songentry {
namespace {

// How many links are followed before giving up: as many as the kernel
// follows in one path (and realpath(3)), so that a name that opens is one
// that can be replaced.
constexpr int kMaxLinks = 40;
// How many random names are tried before giving up on a crowded folder.
constexpr int kNameAttempts = 100;

// The name of a file `name` beside `path`.
std::string beside(const std::string& path, std::string_view name) {
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string()
                                     : path.substr(0, slash + 1)) +
         std::string(name);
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

// A new name beside `path` from `pattern`, its Xs made random letters.
std::string random_name_beside(const std::string& path,
                               const std::string& pattern) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::string name = pattern;
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (size_t i = name.rfind("XXXXXX"); i < name.size(); ++i) {
    name[i] = kLetters[letter(random)];
  }
  return beside(path, name);
}

// What a failure says of a temporary file at `name` that could not be
// removed, so that the user can remove it.
std::string left_behind(const std::string& name) {
  return "a temporary file was left: " + escape_bytes(name);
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

// Gives the new file open as `fd` the ownership of the file it replaces.
// False with errno set on failure.
bool own_like(int fd, const FileOwnership& keep) {
  // The owner first: a change of owner clears the set-user-ID bits.
  if (::geteuid() == 0 && ::fchown(fd, keep.owner, keep.group) != 0) {
    return false;
  }
  return ::fchmod(fd, keep.mode) == 0;
}

}  // namespace

FileOwnership ownership_of(const struct stat& st) {
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

bool follow_links(std::string* path, int* error) {
  for (int links = 0;; ++links) {
    struct stat st = {};
    if (::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) break;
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

std::unique_ptr<FileReplacement> FileReplacement::begin(
    const std::string& target, const FileOwnership* keep,
    const std::string& temp_pattern, int* error) {
  std::unique_ptr<FileReplacement> made(new FileReplacement());
  made->target_ = target;
  made->temp_pattern_ = temp_pattern;
  int unnamed_error = EOPNOTSUPP;
  if (can_link_unnamed()) {
    made->fd_ = open_fd(folder_of(target).c_str(),
                        O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (made->fd_ < 0) unnamed_error = errno;
  }
  if (made->fd_ < 0 && !no_unnamed_files(unnamed_error)) {
    *error = unnamed_error;
    return nullptr;
  }
  if (made->fd_ < 0) {
    std::string name = beside(target, temp_pattern);
    // The name is given to RemovedOnStop before a stop signal can come.
    HeldStopSignals held;
    made->fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (made->fd_ >= 0) {
      made->named_.emplace(std::move(name));
      // mkstemp makes the file private; a new file gets a new file's mode.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      if (keep == nullptr && ::fchmod(made->fd_, 0666 & ~mask) != 0) {
        *error = errno;
        return nullptr;
      }
    }
  }
  if (made->fd_ < 0 || (keep != nullptr && !own_like(made->fd_, *keep))) {
    *error = errno;
    return nullptr;
  }
  return made;
}

FileReplacement::~FileReplacement() {
  if (named_) {
    HeldStopSignals held;
    (void)::unlink(named_->path().c_str());
    named_.reset();
  }
  std::string ignored;
  if (fd_ >= 0) (void)close_fd(fd_, &ignored);
}

bool FileReplacement::write(std::string_view bytes, std::string* why) const {
  return write_all_fd(fd_, bytes, why);
}

bool FileReplacement::flush(std::string* why) const {
  return sync_fd(fd_, why);
}

bool FileReplacement::take_ownership(const FileOwnership& keep,
                                     std::string* why) const {
  if (own_like(fd_, keep)) return true;
  *why = reason_of(errno);
  return false;
}

bool FileReplacement::ready(std::string* why) {
  HeldStopSignals held;
  if (fd_ < 0) return named_.has_value();
  if (!named_ && !name_unnamed(why)) return false;
  // Closed before the rename, so that a close that fails (the last word
  // of some file systems on the bytes written) leaves the old file.
  const int closing = fd_;
  fd_ = -1;
  if (!close_fd(closing, why)) {
    remove_named(why);
    return false;
  }
  return true;
}

FileReplacement::Placed FileReplacement::put_in_place(std::string* why,
                                                      FolderFlush flush) {
  {
    HeldStopSignals held;
    if (!ready(why)) return Placed::kFailed;
    if (::rename(named_->path().c_str(), target_.c_str()) != 0) {
      *why = reason_of(errno);
      remove_named(why);
      return Placed::kFailed;
    }
    named_.reset();
  }
  if (flush == FolderFlush::kByCaller) return Placed::kInPlace;
  return sync_folder(folder_of(target_), why) ? Placed::kInPlace
                                              : Placed::kNotFlushed;
}

bool FileReplacement::name_unnamed(std::string* why) {
  int error = EEXIST;
  for (int attempt = 0; error == EEXIST && attempt < kNameAttempts; ++attempt) {
    std::string name = random_name_beside(target_, temp_pattern_);
    error = link_fd(fd_, name);
    if (error == 0) {
      named_.emplace(std::move(name));
      return true;
    }
  }
  *why = reason_of(error);
  return false;
}

void FileReplacement::remove_named(std::string* why) {
  if (!named_) return;
  if (::unlink(named_->path().c_str()) != 0) {
    *why += "; " + left_behind(named_->path());
  }
  named_.reset();
}

bool link_over(const std::string& from, const std::string& to,
               const std::string& temp_pattern, bool* no_link,
               std::string* why) {
  *no_link = false;
  int error = EEXIST;
  for (int attempt = 0; error == EEXIST && attempt < kNameAttempts; ++attempt) {
    const std::string name = random_name_beside(to, temp_pattern);
    if (::link(from.c_str(), name.c_str()) != 0) {
      error = errno;
      continue;
    }
    if (::rename(name.c_str(), to.c_str()) == 0) {
      // A rename between two links to one file does nothing: `to` was
      // that link already (a replacement that failed after keeping it),
      // and the temporary name is still there.
      struct stat st = {};
      if (::lstat(name.c_str(), &st) != 0) return true;
      if (::unlink(name.c_str()) == 0) return true;
      *why = reason_of(errno) + "; " + left_behind(name);
      return false;
    }
    *why = reason_of(errno);
    if (::unlink(name.c_str()) != 0) *why += "; " + left_behind(name);
    return false;
  }
  *no_link = true;
  *why = reason_of(error);
  return false;
}

}  // namespace songentry
