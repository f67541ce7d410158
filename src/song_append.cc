#include "song_append.h"

#include <algorithm>

#include "note.h"
#include "song_reader.h"

namespace songentry {
namespace {

// The bytes [from, to) of a disk file, read in order.
class DiskRange : public InputFile {
 public:
  DiskRange(DiskFile& file, const std::string& name, uint64_t from, uint64_t to)
      : file_(file), name_(name), pos_(from), to_(to) {}

  long read(char* buffer, size_t size, std::string* err) override {
    size = static_cast<size_t>(std::min<uint64_t>(size, to_ - pos_));
    if (size == 0) return 0;
    std::string reason;
    long n = file_.read_at(pos_, buffer, size, &reason);
    if (n < 0) {
      *err = "cannot read " + name_ + ": " + reason;
      return -1;
    }
    pos_ += static_cast<uint64_t>(n);
    // A file that shrinks under the reader simply ends sooner.
    if (n == 0) to_ = pos_;
    return n;
  }

 private:
  DiskFile& file_;
  const std::string& name_;
  uint64_t pos_;
  uint64_t to_;
};

}  // namespace

bool SongAppender::scan(uint64_t from, uint64_t size, uint64_t* whole_end,
                        bool* torn, std::string* err) {
  DiskRange range(file_, name_, from, size);
  SongReader reader(range, from);
  Note note;
  SongReader::Next next;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
  }
  switch (next) {
    case SongReader::Next::kEnd:
      *whole_end = size;
      *torn = false;
      return true;
    case SongReader::Next::kReadFailed:
      *err = reader.error();
      return false;
    case SongReader::Next::kDamaged:
    case SongReader::Next::kNote:
      break;
  }
  if (reader.damage() == SongReader::Damage::kTorn) {
    *whole_end = reader.damage_offset();
    *torn = true;
    return true;
  }
  *err = "cannot add notes to " + name_ + ": " + reader.error() +
         " (songlist lists the notes before the damage)";
  return false;
}

bool SongAppender::size_of_file(uint64_t* size, std::string* err) {
  std::string reason;
  if (file_.size(size, &reason)) return true;
  *err = "cannot read " + name_ + ": " + reason;
  return false;
}

bool SongAppender::check_tail(bool exclusive, std::string* err) {
  std::string reason;
  uint64_t size;
  uint64_t whole_end;
  bool torn;
  // Without the lock, a tail that is still growing is another run's write
  // in progress, not a torn record: read again, a few times at most.
  for (int look = 0;; ++look) {
    if (!size_of_file(&size, err)) return false;
    // A file cut shorter than what was seen has been changed by someone
    // else: read it all again.
    const uint64_t from = size < known_end_ ? 0 : known_end_;
    // Nothing added since the last look: nothing to read (the usual case,
    // once per block of records).
    if (from == size) {
      whole_end = size;
      torn = false;
      break;
    }
    if (!scan(from, size, &whole_end, &torn, err)) return false;
    if (!torn || exclusive) break;
    uint64_t size_now;
    if (!size_of_file(&size_now, err)) return false;
    if (size_now == size) break;
    if (look == 8) {
      torn = false;  // never still: leave it to a later check
      break;
    }
  }
  if (torn) {
    if (!file_.truncate(whole_end, &reason)) {
      *err = "cannot cut off the torn record at the end of " + name_ +
             " (byte offset " + std::to_string(whole_end) + "): " + reason;
      return false;
    }
    const uint64_t removed = size - whole_end;
    tell(name_ + ": byte offset " + std::to_string(whole_end) +
         ": removed a torn record of " + std::to_string(removed) +
         (removed == 1 ? " byte" : " bytes") +
         " at the end of the file, left by a run stopped while writing");
  }
  known_end_ = whole_end;
  return true;
}

bool SongAppender::append(std::string_view records, std::string* err) {
  bool exclusive = false;
  if (locking_) {
    std::string why;
    switch (lock_whole_file(file_, waiter_, LockKind::kExclusive, name_,
                            options_.notify, &stop_signal_, &why)) {
      case Lock::kTaken:
        exclusive = true;
        break;
      case Lock::kUnsupported:
      case Lock::kFailed:
        locking_ = false;
        tell(name_ + " cannot be locked (" + why +
             "); runs that append to it at the same time may mix up their "
             "notes");
        break;
      case Lock::kStopped:
        *err = interrupted_message(name_);
        return false;
    }
  }
  bool ok =
      check_tail(exclusive, err) && write_records(records, exclusive, err);
  if (exclusive) file_.unlock();
  if (ok && options_.durable && !records.empty()) {
    std::string why;
    ok = file_.sync(&why);
    if (!ok) *err = "cannot write " + name_ + " to the disk: " + why;
  }
  return ok;
}

bool SongAppender::close(std::string* err) {
  std::string why;
  if (file_.close(&why)) return true;
  *err = "cannot write " + name_ + ": " + why;
  return false;
}

bool SongAppender::write_records(std::string_view records, bool exclusive,
                                 std::string* err) {
  const uint64_t start = known_end_;
  std::string reason;
  std::string_view rest = records;
  while (!rest.empty()) {
    long n = file_.write(rest, &reason);
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // A write that takes nothing and reports nothing would never end.
    if (n == 0) reason = "nothing written";
    *err = "cannot write " + name_ + ": " + reason;
    if (rest.size() == records.size()) return false;
    if (!exclusive) {
      *err +=
          "; the partly written records stay until the next run cuts them "
          "off (without a lock, cutting now could take another run's notes)";
    } else if (!file_.truncate(start, &reason)) {
      *err += "; cutting off the partly written records failed too: " + reason;
    }
    return false;
  }
  // Without the lock other runs may have written between the check and the
  // write, so these records need not start at `start`; the next check reads
  // on from there instead.
  if (exclusive) known_end_ = start + records.size();
  return true;
}

}  // namespace songentry
