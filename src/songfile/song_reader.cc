#include "songfile/song_reader.h"

#include <cstring>

#include "base/hex.h"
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

}  // namespace

SongReader::SongReader(InputFile& file, uint64_t start_offset)
    : file_(file),
      buffer_(new char[kBufferSize]),
      pos_(buffer_.get()),
      end_(buffer_.get()),
      buffer_offset_(start_offset) {}

SongReader::Next SongReader::next(Note* note) {
  if (!error_.empty()) return stopped_;
  if (static_cast<size_t>(end_ - pos_) < kMaxStoredRecordSize && !at_end_ &&
      !fill(kMaxStoredRecordSize)) {
    return stopped_ = Next::kReadFailed;
  }
  // Unless the file ends, a whole stored record is in the buffer, the 0x0A
  // after a last 0x0D included.
  if (pos_ == end_) return Next::kEnd;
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
    end_ += n;
  }
  return true;
}

SongReader::Next SongReader::damaged(Damage damage, const std::string& what) {
  damage_ = damage;
  damage_offset_ = buffer_offset_ + static_cast<uint64_t>(pos_ - buffer_.get());
  error_ = "byte offset " + std::to_string(damage_offset_) + ": " + what;
  return stopped_ = Next::kDamaged;
}

}  // namespace songentry
