// Appending to a song file so that it only ever holds whole records, and
// never builds on a file that does not.
//
// A write can be cut short: the disk fills up, the file size limit is
// reached. What a short write left in the file would be the start of a
// record, and every note read back after it would be garbled; so on any
// failure the file is cut back to the size it had before the append began.
//
// Some ends leave no chance to cut back: a run killed by SIGKILL or a crash
// while it writes, or a cut-back that fails. So before appending, the bytes
// that other runs added since this one last looked (the whole file, the
// first time) are read through the song file reader. A file that ends inside
// a record has that torn tail cut off, and the caller is told; a file damaged
// anywhere else (a blank letter, or not a song file at all) is not appended
// to, because notes added after the damage could not be read back.
//
// A tail that happens to decode as a whole record cannot be told from one:
// a record whose last byte 0x0A was torn between its 0x0D and 0x0A looks
// like a record ending in 0x0D. It then keeps that one wrong byte, but the
// records after it stay whole, since a letter is never 0x0A.
//
// The lock protocol: every run holds the write lock on the whole file (see
// file_lock.h) while it checks the file and appends to it: once at the
// start, for the check of the whole file (and the repair of a torn tail),
// then for each block of records, from before it learns the file's size
// until the records are written, or cut back after a failed write. It never
// holds the lock while it waits for input. songlist holds a shared lock just
// long enough to learn the file's size. Under the lock no other run appends,
// so the records land where the file ended when the append began, and a
// failed append can be cut back to there without touching another run's
// records. On a file system without locks the user is told once, and the
// appends go on without them, but then no byte is ever cut off: a torn tail
// could be another run's write in progress. Any other failure of the lock
// is a failure of the file.
#ifndef SONGENTRY_SONG_APPEND_H_
#define SONGENTRY_SONG_APPEND_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "os/system.h"
#include "songfile/file_lock.h"

namespace songentry {

struct SongFileOptions {
  // Makes the records durable (fdatasync) after each append: for a person
  // at a terminal, whose typing exists nowhere else.
  bool durable = false;
  // Told of a wait for another run's lock, of a torn tail cut off, and of a
  // file system without locks.
  Notify notify;
  // Tells `notify` when the check before the first note takes more than
  // about a second: for a person waiting at a terminal.
  bool tell_slow_check = false;
  // When set, the notes go only into an empty file: check() and append()
  // fail with this as *err when the file holds any byte, before anything
  // is read or cut off, until records were added. Each looks under the
  // lock, and append() writes under the same hold, so that no other run
  // appends between the look and the records.
  std::string not_empty_error;
};

// The song file's policy over the calls of a DiskFile: lock, check what
// others added, append, cut back on failure, unlock, sync.
class SongAppender : public SongFile {
 public:
  // `file` is called `name` in messages.
  SongAppender(DiskFile& file, LockWaiter& waiter, std::string name,
               SongFileOptions options)
      : file_(file),
        waiter_(waiter),
        name_(std::move(name)),
        options_(std::move(options)) {}

  // A stop signal ends the check at once (the bulk of it holds no lock).
  bool check(std::string* err) override;
  // After a failed write the whole records written stay, and the record
  // cut short is cut off again, but only under the lock: without it
  // another run may have appended after it, and cutting would take its
  // notes too. Without the lock a torn tail is never cut: the append is
  // refused.
  bool append(std::string_view records, size_t* stored,
              std::string* err) override;
  bool close(std::string* err) override;
  bool durable() const override { return options_.durable; }
  int stop_signal() const override { return stop_signal_; }

 private:
  // Checks what the file holds beyond what this appender last saw, and cuts
  // off a torn record at its end; `size` is the file's size as just seen.
  // `exclusive`: no other run writes meanwhile (this one holds the lock);
  // otherwise the tail is cut only if the file has not grown since it was
  // read, which narrows, but cannot close, the window in which it may be
  // another run's write in progress.
  bool check_tail(bool exclusive, uint64_t size, std::string* err);
  // Whether the file, `size` bytes, must be left alone because the notes
  // go only into an empty file (SongFileOptions::not_empty_error).
  bool refused_not_empty(uint64_t size, std::string* err) const;
  // Whether the file, as it is now, may take records: false, with *err
  // set, where they go only into an empty file and it holds bytes.
  bool may_add(std::string* err);
  bool write_records(std::string_view records, bool exclusive, size_t* stored,
                     std::string* err);
  // Takes the lock of `kind`, unless the file system has none (told once);
  // kFailed and kStopped set *err.
  Lock lock(LockKind kind, std::string* err);
  // Keeps the last bytes before known_end_, to tell later whether the file
  // was rewritten in place. `written`: the records just written, which end
  // there, when the witness was up to date where they began; then the
  // bytes come from them and the witness, not from the file.
  void remember_witness(std::string_view written);
  // Whether the file, now `size` bytes, no longer holds what this run
  // checked.
  bool rewritten(uint64_t size);
  // The file's size; on failure *err is "cannot read NAME: reason".
  bool size_of_file(uint64_t* size, std::string* err);
  // A check run before each read of a scan: false, with *err set, stops it.
  using ScanWatch = std::function<bool(std::string* err)>;
  // Reads [from, size) of the file. Sets *whole_end to where its last whole
  // record ends; *torn to whether a torn record follows it up to `size`.
  bool scan(uint64_t from, uint64_t size, uint64_t* whole_end, bool* torn,
            std::string* err, const ScanWatch& watch = nullptr);
  void tell(const std::string& message) const {
    if (options_.notify) options_.notify(message);
  }

  DiskFile& file_;
  LockWaiter& waiter_;
  std::string name_;
  SongFileOptions options_;
  bool locking_ = true;
  int stop_signal_ = 0;
  // The file is known to hold whole records up to here.
  uint64_t known_end_ = 0;
  // The last bytes before known_end_ as they were when checked or written.
  static constexpr size_t kWitness = 16;
  std::string witness_;
  uint64_t witness_end_ = 0;
  bool rewrite_seen_ = false;
  bool added_records_ = false;
};

}  // namespace songentry

#endif  // SONGENTRY_SONG_APPEND_H_
