#include "songfile/song_replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/messages.h"
#include "os/edit_system.h"
#include "os/fd_io.h"
#include "os/file_replacement.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "songfile/file_lock.h"
#include "songfile/song_record.h"

namespace songentry {
namespace {

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a temporary file beside the song file at `path`, where one
// must have a name: ".NAME" and `suffix` then six random letters.
std::string temp_pattern(const std::string& path, const char* suffix) {
  return "." + base_of(path) + suffix + ".XXXXXX";
}

}  // namespace

bool song_file_can_be_locked(const std::string& path, std::string* why) {
  const int fd =
      open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;
  PosixFileLock lock(fd);
  const TryLock tried = lock.try_lock(LockKind::kShared, why);
  // Closing the descriptor drops the lock.
  std::string ignored;
  (void)close_fd(fd, &ignored);
  return tried == TryLock::kTaken || tried == TryLock::kBusy;
}

std::string cannot_lock_to_replace(const std::string& name,
                                   const std::string& why) {
  return "cannot lock " + name + " (" + why +
         "), so a note another run adds while it is replaced would be lost; "
         "--force replaces it all the same";
}

std::string backup_path_of(const std::string& path) { return path + "~"; }

bool SongStaging::begin(const std::string& path, std::string* err) {
  path_ = escape_bytes(path);
  target_ = path;
  int error = 0;
  if (!follow_links(&target_, &error)) {
    *err = "cannot open " + path_ + ": " + reason_of(error);
    return false;
  }
  return start(err);
}

bool SongStaging::start(std::string* err) {
  // The current file's ownership is given at commit(), under the lock.
  int error = 0;
  file_ = FileReplacement::begin(target_, nullptr, temp_pattern(target_, ""),
                                 &error);
  if (!file_ && (error == ENOENT || error == ENOTDIR)) {
    // No folder to hold the song file: it could not be opened either.
    failed_ = true;
    *err = "cannot open " + path_ + ": " + reason_of(error);
    return false;
  }
  if (!file_) return failed(reason_of(error), err);
  buffer_.reserve(kStagingBuffer);
  return true;
}

bool SongStaging::failed(const std::string& why, std::string* err) {
  failed_ = true;
  file_.reset();
  *err = "cannot write a new " + path_ + " beside it: " + why;
  return false;
}

bool SongStaging::write_buffer(std::string* err) {
  if (failed_) return failed("an earlier write failed", err);
  std::string why;
  if (!file_->write(buffer_, &why)) return failed(why, err);
  buffer_.clear();
  return true;
}

bool SongStaging::append(const Note& note, std::string* err) {
  const size_t before = buffer_.size();
  append_record(note, &buffer_);
  size_ += buffer_.size() - before;
  return buffer_.size() < kStagingBuffer || write_buffer(err);
}

bool SongStaging::append_records(std::string_view records, std::string* err) {
  size_ += records.size();
  if (buffer_.size() + records.size() < kStagingBuffer) {
    buffer_.append(records);
    return true;
  }
  if (!write_buffer(err)) return false;
  if (records.size() < kStagingBuffer) {
    buffer_.append(records);
    return true;
  }
  std::string why;
  return file_->write(records, &why) || failed(why, err);
}

SongReplacement::~SongReplacement() { release(); }

void SongReplacement::release() {
  // Closing the descriptor drops the lock.
  std::string ignored;
  if (fd_ >= 0) (void)close_fd(fd_, &ignored);
  fd_ = -1;
  held_.reset();
}

bool SongReplacement::begin(const std::string& path,
                            const ReplaceOptions& options, std::string* err) {
  path_ = escape_bytes(path);
  target_ = path;
  // A symbolic link stays: the file it points to is replaced, and created
  // when missing, as songentry creates it.
  int error = 0;
  if (!follow_links(&target_, &error)) {
    *err = "cannot open " + path_ + ": " + reason_of(error);
    return false;
  }
  held_.emplace();
  Opened opened;
  while ((opened = open_and_lock(options, err)) == Opened::kAgain) {
  }
  return opened == Opened::kOpen;
}

long SongReplacement::read_current(uint64_t offset, char* buffer, size_t size,
                                   std::string* why) const {
  return read_fd_at(fd_, offset, buffer, size, why);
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
  std::string why;
  if (fd_ < 0) {
    *err = "cannot open " + path_ + ": " + reason_of(errno);
    return Opened::kFailed;
  }
  if (!fstat_fd(fd_, &st, &why)) {
    *err = "cannot open " + path_ + ": " + why;
    return Opened::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "cannot use " + path_ +
           ": it is not a regular file, and a song file must be one";
    return Opened::kFailed;
  }
  only_empty_ = !options.not_empty_error.empty();
  PosixFileLock lock(fd_);
  switch (lock_whole_file(lock, posix_lock_waiter(), LockKind::kExclusive,
                          path_, options.notify, &stop_signal_, &why)) {
    case Lock::kTaken:
      break;
    case Lock::kFailed:
      *err = "cannot lock " + path_ + ": " + why;
      return Opened::kFailed;
    case Lock::kUnsupported:
      if (only_empty_) {
        // As songentry goes on appending to a file without locks.
        if (options.notify) {
          options.notify(path_ + " cannot be locked (" + why +
                         "); runs that append to it at the same time may "
                         "mix up their notes");
        }
        break;
      }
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
  if (!stat_path(target_, &now) || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    (void)close_fd(fd_, &why);
    fd_ = -1;
    return Opened::kAgain;
  }
  ownership_ = ownership_of(st);
  current_size_ = static_cast<uint64_t>(now.st_size);
  if (only_empty_ && current_size_ != 0) {
    *err = options.not_empty_error;
    return Opened::kFailed;
  }
  return Opened::kOpen;
}

bool SongReplacement::keep_backup(std::string* why) {
  // A hard link, renamed over the backup, so that NAME~ too is always one
  // whole file.
  const std::string backup = backup_path_of(target_);
  bool no_link = false;
  if (link_over(target_, backup, temp_pattern(target_, "~"), &no_link, why)) {
    return true;
  }
  if (!no_link) return false;
  // No hard links here: a copy, read under the lock. The folder is
  // flushed with the song file's new name.
  int error = 0;
  std::unique_ptr<FileReplacement> copy = FileReplacement::begin(
      backup, &ownership_, temp_pattern(backup, ""), &error);
  if (!copy) {
    *why = reason_of(error);
    return false;
  }
  char buffer[kStagingBuffer];
  for (uint64_t offset = 0;;) {
    const long n = read_current(offset, buffer, sizeof buffer, why);
    if (n < 0) return false;
    if (n == 0) break;
    if (!copy->write(std::string_view(buffer, static_cast<size_t>(n)), why)) {
      return false;
    }
    offset += static_cast<uint64_t>(n);
  }
  return copy->flush(why) &&
         copy->put_in_place(why) != FileReplacement::Placed::kFailed;
}

bool SongReplacement::replace(std::string_view bytes, std::string* err) {
  return replace_with(bytes, nullptr, err);
}

bool SongReplacement::replace(std::string_view bytes,
                              const Companion& companion, std::string* err) {
  return replace_with(bytes, &companion, err);
}

bool SongReplacement::replace_with(std::string_view bytes,
                                   const Companion* companion,
                                   std::string* err) {
  SongStaging staged;
  staged.path_ = path_;
  staged.target_ = target_;
  if (!staged.start(err) || !staged.append_records(bytes, err)) {
    release();
    return false;
  }
  return commit_with(staged, companion, err);
}

bool SongReplacement::commit(SongStaging& staged, std::string* err) {
  return commit_with(staged, nullptr, err);
}

bool SongReplacement::commit(SongStaging& staged, const Companion& companion,
                             std::string* err) {
  return commit_with(staged, &companion, err);
}

bool SongReplacement::commit_with(SongStaging& staged,
                                  const Companion* companion,
                                  std::string* err) {
  std::string why;
  const FileReplacement::Placed placed = put_new(staged, companion, &why, err);
  release();
  switch (placed) {
    case FileReplacement::Placed::kInPlace:
      return true;
    case FileReplacement::Placed::kNotFlushed:
      *err = path_ +
             " was replaced, but its folder could not be flushed to the "
             "disk: " +
             why;
      return false;
    case FileReplacement::Placed::kFailed:
      return false;
  }
  return false;
}

FileReplacement::Placed SongReplacement::put_new(SongStaging& staged,
                                                 const Companion* companion,
                                                 std::string* why,
                                                 std::string* err) {
  if (staged.target_ != target_) {
    // The symbolic link at the path was pointed elsewhere meanwhile.
    *err = "cannot replace " + path_ +
           ": it became another file while the new one was written";
    return FileReplacement::Placed::kFailed;
  }
  std::unique_ptr<FileReplacement> file = std::move(staged.file_);
  if (staged.failed_ || !file) {
    *err =
        "cannot write a new " + path_ + " beside it: an earlier write failed";
    return FileReplacement::Placed::kFailed;
  }
  if (!staged.buffer_.empty() && !file->write(staged.buffer_, why)) {
    *err = "cannot write a new " + path_ + " beside it: " + *why;
    return FileReplacement::Placed::kFailed;
  }
  staged.buffer_.clear();
  if (!file->take_ownership(ownership_, why) || !file->flush(why)) {
    *err = "cannot write a new " + path_ + " beside it: " + *why;
    return FileReplacement::Placed::kFailed;
  }
  CompanionFile beside;
  if (companion != nullptr && !write_companion(*companion, &beside, why, err)) {
    return FileReplacement::Placed::kFailed;
  }
  if (existed_ && !only_empty_ && !keep_backup(why)) {
    *err = "cannot keep " + path_ + " as " +
           escape_bytes(backup_path_of(path_)) + ": " + *why;
    return FileReplacement::Placed::kFailed;
  }
  if (companion == nullptr) return place_song(*file, why, err);
  bool no_link = false;
  if (beside.existed &&
      !link_over(beside.target, backup_path_of(beside.target),
                 temp_pattern(beside.target, "~"), &no_link, why)) {
    *err = "cannot keep " + escape_bytes(companion->path) + " as " +
           escape_bytes(backup_path_of(companion->path)) + ": " + *why;
    return FileReplacement::Placed::kFailed;
  }
  // The two renames follow each other with nothing between them: the song
  // file is named and closed first, and a folder they share is flushed
  // once, after both. (The stop signals are held throughout; SIGKILL
  // between the two renames leaves the new companion beside the old song
  // file, with the old companion kept as its backup.)
  if (!file->ready(why)) {
    *err = "cannot write a new " + path_ + " beside it: " + *why;
    return FileReplacement::Placed::kFailed;
  }
  const bool one_folder = folder_of(beside.target) == folder_of(target_);
  if (beside.file->put_in_place(
          why, one_folder ? FileReplacement::FolderFlush::kByCaller
                          : FileReplacement::FolderFlush::kNow) ==
      FileReplacement::Placed::kFailed) {
    *err = "cannot replace " + escape_bytes(companion->path) + ": " + *why;
    return FileReplacement::Placed::kFailed;
  }
  const FileReplacement::Placed placed = place_song(*file, why, err);
  if (placed == FileReplacement::Placed::kFailed) {
    restore_companion(beside.target, beside.existed, err);
  }
  return placed;
}

bool SongReplacement::write_companion(const Companion& companion,
                                      CompanionFile* beside, std::string* why,
                                      std::string* err) {
  beside->target = companion.path;
  int error = 0;
  if (!follow_links(&beside->target, &error)) {
    *err = "cannot replace " + escape_bytes(companion.path) + ": " +
           reason_of(error);
    return false;
  }
  beside->existed = !missing_in_its_folder(beside->target);
  beside->file = FileReplacement::begin(
      beside->target, &ownership_, temp_pattern(beside->target, ""), &error);
  if (!beside->file) *why = reason_of(error);
  if (!beside->file || !beside->file->write(companion.bytes, why) ||
      !beside->file->flush(why)) {
    *err = "cannot write a new " + escape_bytes(companion.path) +
           " beside it: " + *why;
    return false;
  }
  return true;
}

FileReplacement::Placed SongReplacement::place_song(FileReplacement& file,
                                                    std::string* why,
                                                    std::string* err) const {
  const FileReplacement::Placed placed = file.put_in_place(why);
  if (placed == FileReplacement::Placed::kFailed) {
    *err = (only_empty_ ? "cannot write " : "cannot replace ") + path_ + ": " +
           *why;
  }
  return placed;
}

void SongReplacement::restore_companion(const std::string& target, bool existed,
                                        std::string* err) {
  std::string why;
  bool no_link = false;
  const bool restored =
      existed ? link_over(backup_path_of(target), target,
                          temp_pattern(target, ""), &no_link, &why)
              : remove_file(target);
  if (!restored) {
    *err += "; and " + escape_bytes(target) + " could not be put back" +
            (why.empty() ? "" : ": " + why);
  }
}

}  // namespace songentry
