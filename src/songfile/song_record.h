// The song file's format.
//
// A song file is a plain sequence of stored note records, in the order the
// notes were entered, run after run. It has no header, count, separator,
// trailer or end-of-file marker.
//
// A stored note record is the note's two fields, in order, with nothing
// between them: 5 bytes before the line-end translation below.
//
//   offset  size  field   encoding
//   0       1     letter  the byte as typed
//   1       4     delay   IEEE-754 binary32, least significant byte first
//
// Line-end translation: the format comes from a system that wrote the file
// in text mode, so every 0x0A byte of a record is stored as 0x0D 0x0A. No
// other byte is changed and nothing is added. A letter is never a blank, so
// only the delay's bytes can hold 0x0A, and a stored record takes 5 to 9
// bytes.
//
// Examples: 'C' with delay 0.5 is 43 00 00 00 3F; 'A' with delay 8.625
// (binary32 bytes 00 00 0A 41) is 41 00 00 0D 0A 41.
//
// Both directions live here: encode_record writes a record, decode_record
// reads one back (song_reader.h reads a whole file with it).
#ifndef SONGENTRY_SONG_RECORD_H_
#define SONGENTRY_SONG_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "songfile/note.h"

namespace songentry {

// Where the song file lives: this name in the current directory.
inline constexpr char kSongFileName[] = "SONG1.DAT";

inline constexpr size_t kMaxStoredRecordSize = 9;

// Writes the stored record of `note` at `out`, which has room for
// kMaxStoredRecordSize bytes; returns its size.
size_t encode_record(const Note& note, char* out);

// Of `records`, whole stored records as encode_record writes them, those
// that end within their first `size` bytes: how many, and their bytes.
struct WholeRecords {
  uint64_t count = 0;
  size_t bytes = 0;
};
WholeRecords whole_records_within(std::string_view records, size_t size);

// Appends the stored record of `note` to *out.
void append_record(const Note& note, std::string* out);

enum class Decoded {
  kRecord,       // *note and *size are set
  kTorn,         // the bytes end inside the record
  kBlankLetter,  // the letter is a blank: not a stored record
  // A 0x0A without the 0x0D that is stored before every one: not a stored
  // record. *size is its offset from `first`.
  kBareLineFeed,
};

// Reads the stored record that starts at `first`, undoing the line-end
// translation: 0x0D 0x0A is the byte 0x0A, a 0x0D before any other byte is
// itself. [first, last) must hold at least kMaxStoredRecordSize bytes, or
// else everything up to the end of the file, so that a record's last 0x0D
// is never taken for itself when its 0x0A is yet to come. *size is how many
// bytes the record took.
Decoded decode_record(const char* first, const char* last, Note* note,
                      size_t* size);

}  // namespace songentry

#endif  // SONGENTRY_SONG_RECORD_H_
