// Reading a song file while other runs may append to it, so that the reader
// never sees the half of a record another run is writing.
//
// At the first read, under a shared lock taken only for that moment, the
// reader learns the file's size, and reads no further. Appends only add
// after that size, and a run writes only under its write lock (see
// song_append.h), so the bytes up to it are whole runs' records. A wait for
// the lock is told, and a stop signal ends it. Without lock support the file
// is read to its end, as it is when its size cannot be learnt. A stream (a
// FIFO or a pipe) has neither locks nor a size: it is read to its end.
#ifndef SONGENTRY_SONG_SNAPSHOT_H_
#define SONGENTRY_SONG_SNAPSHOT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "os/system.h"

namespace songentry {

class SongSnapshot : public InputFile {
 public:
  // `file` is called `name` in messages, and `notify` told of a wait for
  // the lock.
  SongSnapshot(ReadableFile& file, LockWaiter& waiter, std::string name,
               Notify notify, bool stream)
      : file_(file),
        waiter_(waiter),
        name_(std::move(name)),
        notify_(std::move(notify)),
        stream_(stream),
        taken_(stream) {}

  // Learns the size the reads stop at, once: the first read does it when
  // it was not done before. A caller whose LockWaiter needs the stop
  // signals held while it waits (posix_lock_waiter) holds them around
  // this call. Returns false with *err set when the lock failed or a stop
  // signal ended the wait; the reads then go on without a limit.
  bool take(std::string* err);
  bool taken() const { return taken_; }

  long read(char* buffer, size_t size, std::string* err) override;
  int stop_signal() const override { return stop_signal_; }
  // The size learnt at the first read stays: a second pass reads the same
  // whole records, whatever was appended since.
  bool rewind() override;

 private:
  ReadableFile& file_;
  LockWaiter& waiter_;
  std::string name_;
  Notify notify_;
  bool stream_;
  bool taken_;
  uint64_t left_ = UINT64_MAX;  // no limit without locks
  uint64_t read_ = 0;           // since the start of the file
  int stop_signal_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_SONG_SNAPSHOT_H_
