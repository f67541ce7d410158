#include "songfile/song_reader.h"

#include <cstring>

#include "base/hex.h"
#include "songfile/note_text.h"
#include "songfile/song_record.h"

namespace songentry {
namespace {

// What a letter that is the blank `byte` tells of the file. Out of line and
// cold: next() runs once a note, and this at most once a file.
[[gnu::cold]] std::string blank_letter_account(unsigned char byte) {
  char hex[] = "0x00";
  put_hex_byte(byte, hex + 2);
  return std::string("a blank byte (") + hex +
         ") where a note's letter should be; songentry never stores one, so "
         "the file is damaged or not a song file";
}

// What a 0x0A at `offset` without the 0x0D before it tells of the file.
[[gnu::cold]] std::string bare_line_feed_account(uint64_t offset) {
  return "a line feed (0x0A) at byte offset " + std::to_string(offset) +
         " without the 0x0D that songentry stores before every one, so the "
         "file is damaged or not a song file";
}

// The first bytes of a Standard MIDI File: its header chunk's type and
// length.
constexpr std::string_view kMidiHead("MThd\0\0\0\x06", 8);
// How much of a file's start is kept to tell what it is: a line of text.
constexpr size_t kHeadSize = 256;

// What the first line of `head`, a damaged file's start, shows the file to
// be, when it is text that people take for a song file; otherwise "".
[[gnu::cold]] std::string text_kind(std::string_view head) {
  const size_t end = head.find('\n');
  if (end == std::string_view::npos) return "";
  std::string_view line = head.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("X:") || line.starts_with("%abc")) {
    return "this is ABC notation, not a song file";
  }
  std::vector<Note> notes;
  NoteTextError error;
  if (line == "letter,delay" ||
      parse_note_text(line, NoteTextFormat::kLines, &notes, &error)) {
    return "this is text as songlist prints it, not a song file; songimport "
           "reads it";
  }
  return "";
}

}  // namespace

SongReader::SongReader(InputFile& file, uint64_t start_offset)
    : file_(file),
      buffer_(new char[kBufferSize]),
      pos_(buffer_.get()),
      end_(buffer_.get()),
      buffer_offset_(start_offset),
      keeping_head_(start_offset == 0) {}

SongReader::Next SongReader::next(Note* note) {
  if (!error_.empty()) return stopped_;
  if (static_cast<size_t>(end_ - pos_) < kMaxStoredRecordSize && !at_end_ &&
      !fill(kMaxStoredRecordSize)) {
    return stopped_ = Next::kReadFailed;
  }
  // Unless the file ends, a whole stored record is in the buffer, the 0x0A
  // after a last 0x0D included.
  if (pos_ == end_) return Next::kEnd;
  if (!head_looked_at_) {
    head_looked_at_ = true;
    if (head_.starts_with(kMidiHead)) {
      return damaged(Damage::kMidiFile,
                     "this is a MIDI file, not a song file; songimport reads "
                     "it");
    }
  }
  size_t size;
  switch (decode_record(pos_, end_, note, &size)) {
    case Decoded::kRecord:
      break;
    case Decoded::kBlankLetter:
      return damaged(Damage::kBlankLetter,
                     blank_letter_account(static_cast<unsigned char>(*pos_)));
    case Decoded::kBareLineFeed:
      return damaged(Damage::kBareLineFeed,
                     bare_line_feed_account(
                         buffer_offset_ +
                         static_cast<uint64_t>(pos_ - buffer_.get()) + size));
    case Decoded::kTorn:
      return damaged(Damage::kTorn, "the file ends inside a record, after " +
                                        std::to_string(end_ - pos_) +
                                        " of its bytes (a torn record)");
  }
  pos_ += size;
  ++notes_read_;
  return Next::kNote;
}

bool SongReader::fill(size_t wanted) {
  char* buffer = buffer_.get();
  const auto kept = static_cast<size_t>(end_ - pos_);
  buffer_offset_ += static_cast<uint64_t>(pos_ - buffer);
  std::memmove(buffer, pos_, kept);
  pos_ = buffer;
  end_ = buffer + kept;
  while (static_cast<size_t>(end_ - buffer) < wanted) {
    long n =
        file_.read(buffer + (end_ - buffer),
                   kBufferSize - static_cast<size_t>(end_ - buffer), &error_);
    if (n < 0) return false;
    if (n == 0) {
      at_end_ = true;
      break;
    }
    if (keeping_head_) {
      head_.append(end_,
                   std::min(static_cast<size_t>(n), kHeadSize - head_.size()));
      keeping_head_ = head_.size() < kHeadSize;
    }
    end_ += n;
  }
  return true;
}

SongReader::Next SongReader::damaged(Damage damage, const std::string& what) {
  damage_ = damage;
  damage_offset_ = buffer_offset_ + static_cast<uint64_t>(pos_ - buffer_.get());
  if (damage == Damage::kMidiFile) {
    of_another_kind_ = true;
    error_ = what;
    return stopped_ = Next::kDamaged;
  }
  error_ = "byte offset " + std::to_string(damage_offset_) + ": " + what;
  if (damage != Damage::kTorn) {
    const std::string kind = text_kind(head_);
    if (!kind.empty()) {
      of_another_kind_ = true;
      error_ = kind + " (" + error_ + ")";
    }
  }
  return stopped_ = Next::kDamaged;
}

}  // namespace songentry
