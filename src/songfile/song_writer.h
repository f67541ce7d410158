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

  // For the records of many notes, encoded in place one after another
  // (encode_record): room for `records` more records of any size, starting
  // at the pointer returned. Then added(end, notes) keeps what was encoded
  // there up to `end`, the records of `notes` notes; nothing else is to be
  // added in between. The caller needs no more than its own pointer to
  // encode a run of records, and the writer counts them once.
  char* room(size_t records) {
    return pending_.room(kMaxStoredRecordSize * records);
  }
  void added(const char* end, uint64_t notes) {
    const char* first = pending_.data() + pending_.view().size();
    pending_.added(static_cast<size_t>(end - first));
    pending_notes_ += notes;
  }
  // One note's record, as room(1), encode_record and added() add it.
  void add(const Note& note) {
    pending_.added(encode_record(note, room(1)));
    ++pending_notes_;
  }
  // Writes out the records added so far. After a failure nothing more is
  // written and error() tells what happened, with the count of notes lost
  // (or, if only making them durable failed, of those written).
  bool flush() { return flush(false); }
  // Flushes, then closes the file. After a failure error() tells what
  // happened, with the count of notes lost or, if closing failed, of the
  // notes written, and whether they were flushed to the disk before.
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
