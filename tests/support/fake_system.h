// In-memory console and song file that record, in one shared transcript,
// what the dialogue does in which order.
#ifndef SONGENTRY_TESTS_FAKE_SYSTEM_H_
#define SONGENTRY_TESTS_FAKE_SYSTEM_H_

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "os/system.h"
#include "songfile/file_lock.h"
#include "songfile/note.h"
#include "songfile/song_append.h"
#include "songfile/song_record.h"
#include "support/bits.h"

namespace songentry {

// The stored records of `notes`, as the song file holds them.
inline std::string stored_records(std::initializer_list<Note> notes) {
  std::string bytes;
  for (const Note& note : notes) append_record(note, &bytes);
  return bytes;
}

class FakeConsole : public Console {
 public:
  // Each chunk is what one read returns; after the last, end of input.
  FakeConsole(std::vector<std::string> chunks, std::vector<std::string>* log)
      : chunks_(std::move(chunks)), log_(log) {}

  long read(char* buffer, size_t size, std::string* err) override {
    log_->push_back("read");
    if (next_ == chunks_.size()) {
      if (read_error_at_end) {
        *err = "Input/output error";
        return -1;
      }
      return 0;
    }
    std::string& chunk = chunks_[next_];
    size_t n = std::min(size, chunk.size());
    chunk.copy(buffer, n);
    chunk.erase(0, n);
    if (chunk.empty()) ++next_;
    return static_cast<long>(n);
  }

  bool write(std::string_view bytes, std::string* err) override {
    if (write_fails || writes_done_ == writes_before_failure) {
      *err = "Broken pipe";
      return false;
    }
    ++writes_done_;
    log_->push_back("out:" + std::string(bytes));
    output.append(bytes);
    return true;
  }

  bool output_is_terminal() const override { return terminal; }
  bool input_is_terminal() const override { return input_terminal; }

  void report(std::string_view message) override {
    log_->push_back("err:" + std::string(message));
  }

  std::string output;
  bool terminal = false;
  bool input_terminal = false;
  bool write_fails = false;
  // The writes that succeed before every later one fails.
  size_t writes_before_failure = static_cast<size_t>(-1);
  bool read_error_at_end = false;

 private:
  std::vector<std::string> chunks_;
  size_t next_ = 0;
  size_t writes_done_ = 0;
  std::vector<std::string>* log_;
};

// A file on a disk with `room` bytes free: a write takes what still fits,
// at most `max_write` bytes, and a write when the disk is full fails. Its
// lock is granted, unless `lock` says otherwise for the next attempts. The
// real appender (SongAppender) and reader (SongSnapshot) run over it.
class FakeDiskFile : public DiskFile {
 public:
  TryLock try_lock(LockKind kind, std::string* err) override {
    lock_kinds.push_back(kind);
    TryLock result = TryLock::kTaken;
    if (!lock.empty()) {
      result = lock.front();
      if (lock.size() > 1 || result == TryLock::kBusy) {
        lock.erase(lock.begin());
      }
    }
    if (result == TryLock::kUnsupported) *err = "No locks available";
    if (result == TryLock::kFailed) *err = "Input/output error";
    if (result == TryLock::kTaken) locked = true;
    return result;
  }

  void unlock() override { locked = false; }

  void lock_holder(LockKind, long* pid, bool* writing) override {
    *pid = holder_pid;
    *writing = true;
  }

  bool size(uint64_t* size, std::string*) override {
    // Another run, writing without the lock, adds a piece each time the
    // size is asked for.
    if (!arrivals.empty()) {
      bytes += arrivals.front();
      arrivals.erase(arrivals.begin());
    }
    *size = bytes.size();
    return true;
  }

  long write(std::string_view data, std::string* err) override {
    if (room == 0) {
      *err = "No space left on device";
      return -1;
    }
    size_t n = std::min({data.size(), room, max_write});
    bytes.append(data.substr(0, n));
    room -= n;
    return static_cast<long>(n);
  }

  bool truncate(uint64_t size, std::string* err) override {
    if (truncate_fails) {
      *err = "Read-only file system";
      return false;
    }
    if (room != static_cast<size_t>(-1)) room += bytes.size() - size;
    bytes.resize(size);
    return true;
  }

  long read_at(uint64_t offset, char* buffer, size_t size,
               std::string* err) override {
    if (read_fails) {
      *err = "Input/output error";
      return -1;
    }
    if (offset >= bytes.size()) return 0;
    size_t n = std::min({size, max_read, bytes.size() - offset});
    bytes.copy(buffer, n, offset);
    bytes_read += n;
    return static_cast<long>(n);
  }

  bool sync(std::string* err) override {
    ++syncs;
    if (sync_fails) *err = "Input/output error";
    return !sync_fails;
  }

  bool close(std::string* err) override {
    closed = true;
    if (close_fails) *err = "Input/output error";
    return !close_fails;
  }

  bool names_path(bool* same, uint64_t* size, std::string* err) override {
    *same = !replacement.has_value();
    ++path_looks;
    return this->size(size, err);
  }

  // The file put in this one's place becomes the one open.
  bool reopen(std::string*) override {
    bytes = replacement.value_or("");
    replacement.reset();
    ++reopens;
    return true;
  }

  // When set, the path names another file, which holds these bytes.
  std::optional<std::string> replacement;
  int reopens = 0;
  int path_looks = 0;
  std::string bytes;
  size_t room = static_cast<size_t>(-1);
  size_t max_write = static_cast<size_t>(-1);
  size_t max_read = static_cast<size_t>(-1);
  bool truncate_fails = false;
  bool read_fails = false;
  bool sync_fails = false;
  bool close_fails = false;
  bool closed = false;
  bool locked = false;
  int syncs = 0;
  uint64_t bytes_read = 0;
  std::vector<std::string> arrivals;
  // What the next attempts at the lock give: each kBusy is used once, and
  // the last entry of any other kind stays for every attempt after it.
  std::vector<TryLock> lock;
  std::vector<LockKind> lock_kinds;
  long holder_pid = 4242;
};

// A clock that moves only while the wait pauses, by the pause and `tick`;
// `stop_at` pauses in, a stop signal comes.
class FakeLockWaiter : public LockWaiter {
 public:
  std::chrono::nanoseconds now() override { return clock; }
  int pause(std::chrono::nanoseconds pause) override {
    pauses.push_back(pause);
    clock += pause + tick;
    return pauses.size() == stop_at ? stop_signal : 0;
  }

  std::chrono::nanoseconds clock{0};
  std::chrono::nanoseconds tick{0};
  std::vector<std::chrono::nanoseconds> pauses;
  size_t stop_at = 0;
  int stop_signal = 2;
};

// The song file on a FakeDiskFile, run by the real appender. What the real
// file would tell the user is kept in `notices`; with a log, every append
// that lands is logged as "song:HEX".
class FakeSongFile : public SongFile {
 public:
  explicit FakeSongFile(std::vector<std::string>* log = nullptr,
                        SongFileOptions options = {})
      : appender(disk, waiter, "SONG1.DAT", told_into(std::move(options))),
        log_(log) {}

  // The check the real file makes when it is opened.
  bool open(std::string* err) { return check(err); }

  bool check(std::string* err) override { return appender.check(err); }

  bool append(std::string_view records, size_t* stored,
              std::string* err) override {
    bool ok = appender.append(records, stored, err);
    if (ok && log_ != nullptr && !records.empty()) {
      log_->push_back("song:" + hex_bytes(records));
    }
    return ok;
  }
  bool append(std::string_view records, std::string* err) {
    size_t stored;
    return append(records, &stored, err);
  }

  bool close(std::string* err) override { return appender.close(err); }
  bool durable() const override { return appender.durable(); }
  int stop_signal() const override { return appender.stop_signal(); }

  FakeDiskFile disk;
  FakeLockWaiter waiter;
  std::vector<std::string> notices;
  SongAppender appender;

 private:
  SongFileOptions told_into(SongFileOptions options) {
    options.notify = [this](const std::string& notice) {
      notices.push_back(notice);
    };
    return options;
  }

  std::vector<std::string>* log_;
};

// A file whose reads return at most `chunk` bytes each, and which fails to
// read once `fail_after` bytes have been read.
class FakeInputFile : public InputFile {
 public:
  explicit FakeInputFile(std::string content, size_t chunk = 1 << 20)
      : content_(std::move(content)), chunk_(chunk) {}

  long read(char* buffer, size_t size, std::string* err) override {
    if (pos_ >= fail_after) {
      *err = "cannot read song.dat: Input/output error";
      return -1;
    }
    size_t n = std::min({size, chunk_, content_.size() - pos_});
    content_.copy(buffer, n, pos_);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool rewind() override {
    if (!rewindable) return false;
    pos_ = 0;
    return true;
  }

  void set_content(std::string content) { content_ = std::move(content); }

  size_t fail_after = static_cast<size_t>(-1);
  bool rewindable = true;

 private:
  std::string content_;
  size_t chunk_;
  size_t pos_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_TESTS_FAKE_SYSTEM_H_
