#include "songfile/song_snapshot.h"

#include <algorithm>

#include "songfile/file_lock.h"

namespace songentry {

bool SongSnapshot::take(std::string* err) {
  if (taken_) return true;
  taken_ = true;
  std::string why;
  switch (lock_whole_file(file_, waiter_, LockKind::kShared, name_, notify_,
                          &stop_signal_, &why)) {
    case Lock::kTaken:
      (void)file_.size(&left_, &why);
      file_.unlock();
      return true;
    case Lock::kUnsupported:
      return true;
    case Lock::kFailed:
      *err = "cannot lock " + name_ + ": " + why;
      return false;
    case Lock::kStopped:
      *err = interrupted_message(name_);
      return false;
  }
  return true;
}

long SongSnapshot::read(char* buffer, size_t size, std::string* err) {
  if (!taken_ && !take(err)) return -1;
  size = static_cast<size_t>(std::min<uint64_t>(size, left_));
  if (size == 0) return 0;
  std::string why;
  // A regular file is read at an offset of its own, so that rewind() needs
  // no seek.
  const long n = file_.read_at(read_, buffer, size, &why);
  if (n < 0) {
    *err = "cannot read " + name_ + ": " + why;
    return -1;
  }
  left_ -= static_cast<uint64_t>(n);
  read_ += static_cast<uint64_t>(n);
  return n;
}

bool SongSnapshot::rewind() {
  if (stream_) return false;
  if (left_ != UINT64_MAX) left_ += read_;
  read_ = 0;
  return true;
}

}  // namespace songentry
