// Collects the records of a run and hands them to the song file.
//
// Every record added is written to the file before the program next waits
// for input (the writer is the console stream's wait listener), so a run
// that is stopped while the user thinks loses no note. With piped input the
// records of a whole block of input go out in one write.
#ifndef SONGENTRY_SONG_WRITER_H_
#define SONGENTRY_SONG_WRITER_H_

#include <cstdint>
#include <string>

#include "base/byte_buffer.h"
#include "base/wait_listener.h"
#include "os/system.h"
#include "songfile/note.h"
#include "songfile/song_record.h"

namespace songentry {

class SongWriter : public WaitListener {
 public:
  explicit SongWriter(SongFile& file) : file_(file) {}

  // For records written in place: room for `size` more bytes, of which
  // added(bytes, notes) then keeps the records of `notes` notes.
  char* room(size_t size) { return pending_.room(size); }
  void added(size_t bytes, uint64_t notes) {
    pending_.added(bytes);
    pending_notes_ += notes;
  }
  // Written in place, in room for the longest record; only its own bytes
  // are kept.
  void add(const Note& note) {
    added(encode_record(note, room(kMaxStoredRecordSize)), 1);
  }
  // Writes out the records added so far. After a failure nothing more is
  // written and error() tells what happened, with the count of notes lost
  // (or, if only making them durable failed, of those written).
  bool flush() { return flush(false); }
  // Flushes, then closes the file. After a failure error() tells what
  // happened, with the count of notes lost or, if closing failed, of the
  // notes that may not have reached the disk.
  bool close();

  bool before_wait() override { return flush(true); }

  const std::string& error() const { return error_; }

 private:
  // `before_wait`: the dialogue stops reading if this fails.
  bool flush(bool before_wait);

  SongFile& file_;
  ByteBuffer pending_;
  uint64_t pending_notes_ = 0;
  uint64_t stored_notes_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace songentry

#endif  // SONGENTRY_SONG_WRITER_H_
