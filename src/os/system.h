// The programs' view of the operating system: the console and the files.
// Abstract so that the programs can be driven in memory by tests and
// fuzzers; posix_system.cc holds the one real implementation of each.
#ifndef SONGENTRY_SYSTEM_H_
#define SONGENTRY_SYSTEM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace songentry {

// Tells the user something and goes on: one line on standard error.
using Notify = std::function<void(const std::string&)>;

class Console {
 public:
  virtual ~Console() = default;

  // Reads at most `size` bytes of standard input into `buffer`, waiting for
  // at least one. Returns how many were read: 0 at the end of input. On
  // failure returns -1 and sets *err to the reason.
  virtual long read(char* buffer, size_t size, std::string* err) = 0;
  // Writes all of `bytes` to standard output. On failure returns false and
  // sets *err to the reason.
  virtual bool write(std::string_view bytes, std::string* err) = 0;
  // Whether standard output is a terminal, where a person watches it.
  virtual bool output_is_terminal() const = 0;
  // Whether standard input is a terminal, where a person types it.
  virtual bool input_is_terminal() const = 0;
  // Tells the person at the console of a problem that the dialogue goes on
  // after: one line on standard error.
  virtual void report(std::string_view message) = 0;
};

// An open song file, appended to (see song_append.h for the one
// implementation, over a DiskFile).
//
// Every call that fails sets *err to a message naming the file and the
// reason. A call may wait for another run to finish with the file; a stop
// signal (SIGINT, SIGTERM, ...) that ends such a wait makes the call fail,
// and stop_signal() then tells which: the program is to say what was lost
// and then end as that signal ends it.
class SongFile {
 public:
  virtual ~SongFile() = default;

  // Checks the whole file before the first note: a torn record at its end
  // is cut off (and the user told), a damaged file is refused.
  virtual bool check(std::string* err) = 0;
  // Appends `records`, which hold whole stored records, at the end of the
  // file, after whatever is there at that moment. The file only ever gains
  // whole records: *stored says how many bytes of `records` are in it, on
  // failure too (a disk that filled up keeps the whole records written
  // before it; a failed sync comes after all of them were written).
  virtual bool append(std::string_view records, size_t* stored,
                      std::string* err) = 0;
  // Closes the file.
  virtual bool close(std::string* err) = 0;
  // Whether every append that succeeded made its records durable (flushed
  // to the disk) before it returned: a close that fails after them then
  // leaves them on the disk all the same.
  virtual bool durable() const = 0;
  // After a failed call: the stop signal that ended it, or 0.
  virtual int stop_signal() const = 0;
};

// How a file may be locked: shared by readers, or by one writer alone.
enum class LockKind { kShared, kExclusive };

// What one attempt at a lock gives.
enum class TryLock {
  kTaken,
  kBusy,         // another process holds a conflicting lock
  kUnsupported,  // the file system has no locks
  kFailed,       // any other error: the file cannot be used
};

// A file whose whole length can be locked against other processes (fcntl
// record locks, in the real one).
class LockableFile {
 public:
  virtual ~LockableFile() = default;

  // Tries once to lock the whole file. On kUnsupported and kFailed sets
  // *err to the reason alone.
  virtual TryLock try_lock(LockKind kind, std::string* err) = 0;
  virtual void unlock() = 0;
  // The process that holds a lock in the way of one of `kind`, and whether
  // it writes: *pid is 0 when that cannot be told.
  virtual void lock_holder(LockKind kind, long* pid, bool* writing) = 0;
};

// The clock and the stop signals, as a wait for a lock sees them (see
// songfile/file_lock.h).
class LockWaiter {
 public:
  virtual ~LockWaiter() = default;
  // A clock that only moves forward.
  virtual std::chrono::nanoseconds now() = 0;
  // Waits for `pause` unless a stop signal comes first. Returns that
  // signal, taken off the pending ones, or 0.
  virtual int pause(std::chrono::nanoseconds pause) = 0;
};

// The calls under a song file being read (see song_snapshot.h): a regular
// file, or a stream (a FIFO or a pipe), which has neither a size nor locks
// and is read in order. Each returns false, or -1, on failure and sets *err
// to the reason alone.
class ReadableFile : public LockableFile {
 public:
  // The file's current size.
  virtual bool size(uint64_t* size, std::string* err) = 0;
  // Reads at most `size` bytes at `offset` into `buffer`, as pread(2) does:
  // how many, 0 at the end of the file. A stream reads on from where the
  // last read ended, which must be `offset`.
  virtual long read_at(uint64_t offset, char* buffer, size_t size,
                       std::string* err) = 0;
};

// The calls under a song file on disk (see song_append.h), a regular file.
class DiskFile : public ReadableFile {
 public:
  // Writes some of `bytes` at the end of the file: how many, which may be
  // fewer than asked, as with write(2).
  virtual long write(std::string_view bytes, std::string* err) = 0;
  // Cuts the file back to `size` bytes.
  virtual bool truncate(uint64_t size, std::string* err) = 0;
  // Makes what was written durable (fdatasync).
  virtual bool sync(std::string* err) = 0;
  virtual bool close(std::string* err) = 0;

  // Whether the file's path still names this file (the same one, not one
  // put in its place); *same is false when it names another or none.
  // When it does, *size is this file's size, from the same look at it, as
  // size() gives it.
  virtual bool names_path(bool* same, uint64_t* size, std::string* err) = 0;
  // Opens the path again in place of this file, creating it when missing,
  // and refuses anything but a regular file. On failure *err is the whole
  // message, naming the file.
  virtual bool reopen(std::string* err) = 0;
};

// A file open for reading, such as a song file being listed.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // Reads at most `size` bytes into `buffer`. Returns how many were read: 0
  // at the end of the file. On failure returns -1 and sets *err to a message
  // naming the file and the reason.
  virtual long read(char* buffer, size_t size, std::string* err) = 0;
  // After a failed read: the stop signal that ended a wait for another run
  // (see SongFile), or 0.
  virtual int stop_signal() const { return 0; }
  // Starts the file again from its first byte, so that a second pass reads
  // the same bytes as the first. Returns false for a stream (a pipe or a
  // FIFO), which cannot be read twice.
  virtual bool rewind() { return false; }
};

}  // namespace songentry

#endif  // SONGENTRY_SYSTEM_H_
