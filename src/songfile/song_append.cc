#include "songfile/song_append.h"

#include <algorithm>
#include <functional>

#include "songfile/note.h"
#include "songfile/song_reader.h"
#include "songfile/song_record.h"

namespace songentry {
namespace {

// The bytes [from, to) of a disk file, read in order. Before each read
// `go_on` may stop the reading, with *err set.
class DiskRange : public InputFile {
 public:
  DiskRange(DiskFile& file, const std::string& name, uint64_t from, uint64_t to,
            const std::function<bool(std::string*)>& go_on)
      : file_(file), name_(name), pos_(from), to_(to), go_on_(go_on) {}

  // Where the range ended: `to`, or sooner if the file was shorter.
  uint64_t end() const { return to_; }

  long read(char* buffer, size_t size, std::string* err) override {
    size = static_cast<size_t>(std::min<uint64_t>(size, to_ - pos_));
    if (size == 0) return 0;
    if (go_on_ && !go_on_(err)) return -1;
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
  const std::function<bool(std::string*)>& go_on_;
};

std::string byte_count(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

bool SongAppender::scan(uint64_t from, uint64_t size, uint64_t* whole_end,
                        bool* torn, std::string* err, const ScanWatch& watch) {
  DiskRange range(file_, name_, from, size, watch);
  SongReader reader(range, from);
  Note note;
  SongReader::Next next;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
  }
  switch (next) {
    case SongReader::Next::kEnd:
      *whole_end = range.end();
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
  *err = "cannot add notes to " + name_ + ": " + reader.error();
  if (!reader.of_another_kind()) {
    *err += " (songlist lists the notes before the damage)";
  }
  return false;
}

bool SongAppender::size_of_file(uint64_t* size, std::string* err) {
  std::string reason;
  if (file_.size(size, &reason)) return true;
  *err = "cannot read " + name_ + ": " + reason;
  return false;
}

Lock SongAppender::lock(LockKind kind, std::string* err) {
  if (!locking_) return Lock::kUnsupported;
  std::string why;
  const Lock lock = lock_whole_file(file_, waiter_, kind, name_,
                                    options_.notify, &stop_signal_, &why);
  switch (lock) {
    case Lock::kTaken:
      break;
    case Lock::kUnsupported:
      locking_ = false;
      tell(name_ + " cannot be locked (" + why +
           "); runs that append to it at the same time may mix up their "
           "notes");
      break;
    case Lock::kFailed:
      *err = "cannot lock " + name_ + ": " + why;
      break;
    case Lock::kStopped:
      *err = interrupted_message(name_);
      break;
  }
  return lock;
}

// The bulk of the file is read without the write lock, so that other runs
// and songlist need not wait while it is read, and with a stop signal
// ending it at once. Up to the size it had under a brief shared lock, the
// file holds the records of whole runs, since each writes only under its
// write lock, but for a torn tail that a run stopped by SIGKILL left. What
// was added since, and that tail, are then checked under the write lock,
// as before every append.
bool SongAppender::check(std::string* err) {
  uint64_t size = 0;
  // A file that already holds bytes is refused at once, without a wait for
  // the lock or a word on its absence: an append never takes bytes away.
  // What lets the records in is the look under the lock.
  if (!may_add(err)) return false;
  switch (lock(LockKind::kShared, err)) {
    case Lock::kTaken: {
      const bool sized = size_of_file(&size, err);
      file_.unlock();
      if (!sized) return false;
      break;
    }
    case Lock::kUnsupported:
      if (!size_of_file(&size, err)) return false;
      break;
    case Lock::kFailed:
    case Lock::kStopped:
      return false;
  }
  if (refused_not_empty(size, err)) return false;
  const auto start = waiter_.now();
  bool told = false;
  const ScanWatch watch = [&](std::string* why) {
    if (const int sig = waiter_.pause(std::chrono::nanoseconds(0))) {
      stop_signal_ = sig;
      *why = "interrupted while checking " + name_;
      return false;
    }
    if (!told && options_.tell_slow_check &&
        waiter_.now() - start >= std::chrono::seconds(1)) {
      told = true;
      tell("checking the " + byte_count(size) + " of " + name_ +
           " before the first note");
    }
    return true;
  };
  uint64_t whole_end;
  bool torn;
  if (!scan(0, size, &whole_end, &torn, err, watch)) return false;
  known_end_ = whole_end;
  size_t stored;
  return append({}, &stored, err);
}

bool SongAppender::refused_not_empty(uint64_t size, std::string* err) const {
  if (options_.not_empty_error.empty() || added_records_ || size == 0) {
    return false;
  }
  *err = options_.not_empty_error;
  return true;
}

bool SongAppender::may_add(std::string* err) {
  if (options_.not_empty_error.empty() || added_records_) return true;
  uint64_t size = 0;
  return size_of_file(&size, err) && !refused_not_empty(size, err);
}

bool SongAppender::check_tail(bool exclusive, uint64_t size, std::string* err) {
  uint64_t whole_end;
  bool torn;
  // Without the lock, a tail that is still growing is another run's write
  // in progress, not a torn record: read again, a few times at most.
  for (int look = 0;; ++look) {
    if (look != 0 && !size_of_file(&size, err)) return false;
    // A file cut shorter than what was seen, or whose last bytes seen are
    // not what they were, was rewritten by another program: what this run
    // knew of it no longer holds, so it is read again from the start.
    if (look == 0 && known_end_ != 0 && rewritten(size)) {
      tell(name_ +
           " was rewritten by another program while this run was going; it "
           "is checked again from its start");
      known_end_ = 0;
      // The bytes it remembered are no longer the file's.
      witness_.clear();
      rewrite_seen_ = true;
    }
    const uint64_t from = known_end_;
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
    if (size_now == size || look == 8) break;
  }
  if (torn && !cut_torn_tail(exclusive, size, whole_end, err)) return false;
  known_end_ = whole_end;
  return true;
}

bool SongAppender::cut_torn_tail(bool exclusive, uint64_t size,
                                 uint64_t whole_end, std::string* err) {
  if (!exclusive) {
    // Without the lock nothing tells a torn record from another run's
    // write in progress, and cutting it could destroy that run's notes.
    *err = "cannot add notes to " + name_ + ": byte offset " +
           std::to_string(whole_end) + ": the file ends inside a record (" +
           byte_count(size - whole_end) +
           "); without a lock that cannot be told from another run's write "
           "in progress, so nothing is cut off or added (songlist lists the "
           "notes before it)";
    return false;
  }
  std::string reason;
  if (!file_.truncate(whole_end, &reason)) {
    *err = "cannot cut off the torn record at the end of " + name_ +
           " (byte offset " + std::to_string(whole_end) + "): " + reason;
    return false;
  }
  tell(name_ + ": byte offset " + std::to_string(whole_end) +
       ": removed a torn record of " + byte_count(size - whole_end) +
       (rewrite_seen_
            ? " at the end of the file, as it was left by the program "
              "that rewrote it"
            : " at the end of the file, left by a run stopped while "
              "writing"));
  return true;
}

bool SongAppender::lock_where_the_path_leads(bool* exclusive, uint64_t* size,
                                             std::string* err) {
  // A file put in the place of this one (songedit, songimport --replace),
  // or this one moved away or deleted, is followed: the notes go where the
  // path leads, into a file checked as at the start. Looked at under the
  // lock, since whoever replaces the file does so under it.
  for (int opened = 0;; ++opened) {
    switch (lock(LockKind::kExclusive, err)) {
      case Lock::kTaken:
        *exclusive = true;
        break;
      case Lock::kUnsupported:
        *exclusive = false;
        break;
      case Lock::kFailed:
      case Lock::kStopped:
        return false;
    }
    bool same = true;
    std::string why;
    if (!file_.names_path(&same, size, &why)) {
      if (*exclusive) file_.unlock();
      *err = "cannot find " + name_ + ": " + why;
      return false;
    }
    if (same) return true;
    if (*exclusive) file_.unlock();
    if (opened == 8) {
      *err = "cannot add notes to " + name_ +
             ": it was replaced again each time it was opened";
      return false;
    }
    if (!file_.reopen(err)) return false;
    tell(name_ +
         " was moved, deleted or replaced while this run was going; the "
         "notes go on into the file now at that name");
    known_end_ = 0;
    witness_.clear();
  }
}

bool SongAppender::append(std::string_view records, size_t* stored,
                          std::string* err) {
  *stored = 0;
  bool exclusive = false;
  // The file's size, learnt with the look at its path.
  uint64_t size = 0;
  if (!lock_where_the_path_leads(&exclusive, &size, err)) return false;
  bool ok = may_add(err) && check_tail(exclusive, size, err);
  // Whether the witness ends where these records begin: then it and they
  // are the file's last bytes once they are written.
  const bool witness_at_end =
      ok && exclusive && !witness_.empty() && witness_end_ == known_end_;
  ok = ok && write_records(records, exclusive, stored, err);
  if (*stored != 0) added_records_ = true;
  if (ok || *stored != 0) {
    remember_witness(ok && witness_at_end ? records : std::string_view());
  }
  if (exclusive) file_.unlock();
  if (ok && options_.durable && !records.empty()) {
    // The records are in the file whatever the disk does now: *stored
    // says so, and the caller words the failure accordingly.
    std::string why;
    ok = file_.sync(&why);
    if (!ok) {
      *err = "cannot make sure that " + name_ + " is on the disk: " + why;
    }
  }
  return ok;
}

void SongAppender::remember_witness(std::string_view written) {
  if (!written.empty() && witness_end_ + written.size() == known_end_) {
    // As the file holds them: no need to read them back.
    if (written.size() >= kWitness) {
      witness_.assign(written.substr(written.size() - kWitness));
    } else {
      witness_.append(written);
      witness_.erase(0, witness_.size() - std::min(witness_.size(), kWitness));
    }
    witness_end_ = known_end_;
    return;
  }
  const uint64_t from = known_end_ - std::min<uint64_t>(known_end_, kWitness);
  char bytes[kWitness];
  std::string why;
  const long n = file_.read_at(from, bytes, known_end_ - from, &why);
  witness_.assign(bytes, n > 0 ? static_cast<size_t>(n) : 0);
  witness_end_ = from + witness_.size();
}

bool SongAppender::rewritten(uint64_t size) {
  if (size < known_end_) return true;
  if (witness_.empty() || witness_end_ != known_end_) return false;
  char bytes[kWitness];
  std::string why;
  const long n =
      file_.read_at(known_end_ - witness_.size(), bytes, witness_.size(), &why);
  return n != static_cast<long>(witness_.size()) ||
         witness_.compare(0, witness_.size(), bytes, witness_.size()) != 0;
}

bool SongAppender::close(std::string* err) {
  std::string why;
  if (file_.close(&why)) return true;
  *err = "cannot write " + name_ + ": " + why;
  return false;
}

bool SongAppender::write_records(std::string_view records, bool exclusive,
                                 size_t* stored, std::string* err) {
  const uint64_t start = known_end_;
  std::string reason;
  size_t written = 0;
  while (written < records.size()) {
    long n = file_.write(records.substr(written), &reason);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    // A write that takes nothing and reports nothing would never end.
    if (n == 0) reason = "nothing written";
    *err = "cannot write " + name_ + ": " + reason;
    // The whole records written stay; only a record cut short goes.
    const WholeRecords whole = whole_records_within(records, written);
    *stored = whole.bytes;
    if (whole.bytes == written) {
      if (exclusive) known_end_ = start + whole.bytes;
      return false;
    }
    if (!exclusive) {
      *err +=
          "; the record it cut short stays at the end of the file (without "
          "a lock, cutting it off could take another run's notes)";
    } else if (!file_.truncate(start + whole.bytes, &reason)) {
      *err += "; cutting off the record it cut short failed too: " + reason;
    } else {
      known_end_ = start + whole.bytes;
    }
    return false;
  }
  *stored = records.size();
  // Without the lock other runs may have written between the check and the
  // write, so these records need not start at `start`; the next check reads
  // on from there instead.
  if (exclusive) known_end_ = start + records.size();
  return true;
}

}  // namespace songentry
