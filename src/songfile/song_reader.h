// Reads a song file back, one note at a time (the format is described in
// song_record.h).
//
// The line-end translation is undone as the records are read: a stored
// 0x0D 0x0A is the byte 0x0A, and a 0x0D before any other byte is itself.
// Reading stops at the first sign that the file is not a sequence of whole
// stored records: a file that ends inside a record (a torn record), or a
// record whose letter is a blank or whose bytes hold a 0x0A without the
// 0x0D before it, neither of which the dialogue ever stores. Each means the
// file is damaged or is not a song file.
//
// Files that people take for song files are told by their first bytes: a
// Standard MIDI File ("MThd" and its header's length, 00 00 00 06) is
// refused before its first record, as no song file starts so; and damage
// in a file whose first line is ABC notation or songlist's text is said to
// be that, not a song file's damage.
//
// The file is read in blocks of fixed size, so a file of any length is read
// in the same small memory.
#ifndef SONGENTRY_SONG_READER_H_
#define SONGENTRY_SONG_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "os/system.h"
#include "songfile/note.h"

namespace songentry {

class SongReader {
 public:
  enum class Next {
    kNote,        // *note holds the next note
    kEnd,         // the file ended after a whole record, or was empty
    kDamaged,     // see error()
    kReadFailed,  // see error()
  };

  // What kDamaged found.
  enum class Damage {
    kNone,
    kTorn,          // the file ends inside a record
    kBlankLetter,   // a record's letter is a blank
    kBareLineFeed,  // a 0x0A without its 0x0D
    kMidiFile,      // the file is a Standard MIDI File
  };

  // `start_offset` is where in the file `file` begins: the offsets in
  // messages count from the file's start.
  explicit SongReader(InputFile& file, uint64_t start_offset = 0);

  Next next(Note* note);

  // After kDamaged: "byte offset N: what is wrong", N being where the record
  // at fault starts. After kReadFailed: the read error.
  const std::string& error() const { return error_; }
  // Notes read whole so far.
  uint64_t notes_read() const { return notes_read_; }
  // After kDamaged: what was found, and the file offset where the record at
  // fault starts, which is where the last whole record ends.
  Damage damage() const { return damage_; }
  uint64_t damage_offset() const { return damage_offset_; }
  // After kDamaged: whether the file is of a kind people take for a song
  // file (a MIDI file, songlist's text, ABC), which error() then names.
  bool of_another_kind() const { return of_another_kind_; }

 private:
  static constexpr size_t kBufferSize = size_t{64} * 1024;

  // Makes at least `wanted` bytes available from pos_, unless the file
  // ends first. Returns false if reading failed.
  bool fill(size_t wanted);
  Next damaged(Damage damage, const std::string& what);

  InputFile& file_;
  std::unique_ptr<char[]> buffer_;
  const char* pos_;
  const char* end_;
  // The file offset of buffer_[0].
  uint64_t buffer_offset_;
  bool at_end_ = false;
  uint64_t notes_read_ = 0;
  std::string error_;
  Damage damage_ = Damage::kNone;
  uint64_t damage_offset_ = 0;
  // The file's first bytes, up to kHeadSize, as they are read (nothing is
  // read only for them), for telling what a damaged file is; kept only
  // when reading starts at the file's start.
  std::string head_;
  bool keeping_head_;
  bool head_looked_at_ = false;
  bool of_another_kind_ = false;
  // What next() returns once reading has stopped on an error.
  Next stopped_ = Next::kEnd;
};

}  // namespace songentry

#endif  // SONGENTRY_SONG_READER_H_
