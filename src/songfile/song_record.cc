#include "songfile/song_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/blank.h"

namespace songentry {

size_t encode_record(const Note& note, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &note.delay, sizeof bits);
  // The five bytes, the letter first, as one little-endian word.
  const uint64_t lanes =
      uint64_t{static_cast<unsigned char>(note.letter)} | uint64_t{bits} << 8;
  uint64_t record = lanes;
  if constexpr (std::endian::native == std::endian::big) {
    record = __builtin_bswap64(record);
  }
  // One store for all five; the usual record has no line feed, and then
  // they are the record.
  std::memcpy(out, &record, sizeof record);
  // Whether one of the five bytes is 0x0A: the XOR makes those zero (and
  // the three unused high bytes 0xFF), and (v - 0x01...) & ~v & 0x80... is
  // nonzero exactly when v has a zero byte.
  const uint64_t v = lanes ^ 0xFFFFFF0A0A0A0A0A;
  if (((v - 0x0101010101010101) & ~v & 0x8080808080808080) == 0) return 5;
  char copy[5];
  std::memcpy(copy, out, sizeof copy);
  size_t size = 0;
  for (char byte : copy) {
    if (byte == '\n') out[size++] = '\r';
    out[size++] = byte;
  }
  return size;
}

WholeRecords whole_records_within(std::string_view records, size_t size) {
  WholeRecords whole;
  size_t at = 0;
  while (at < records.size()) {
    // A letter is never a line feed, so the record's bytes after it are
    // four delay bytes, each a 0x0D 0x0A pair or a byte of its own.
    size_t end = at + 1;
    for (int byte = 0; byte < 4; ++byte) {
      const bool pair = end + 1 < records.size() && records[end] == '\r' &&
                        records[end + 1] == '\n';
      end += pair ? 2 : 1;
    }
    if (end > size) break;
    whole.bytes = end;
    ++whole.count;
    at = end;
  }
  return whole;
}

void append_record(const Note& note, std::string* out) {
  char record[kMaxStoredRecordSize];
  const size_t size = encode_record(note, record);
  out->append(record, size);
}

Decoded decode_record(const char* first, const char* last, Note* note,
                      size_t* size) {
  const char* p = first;
  const char letter = *p++;
  if (is_blank(letter)) return Decoded::kBlankLetter;
  if (last - first >= 5) {
    // The usual record: four delay bytes, none a 0x0D or a 0x0A, taken as
    // they are with one load. (v - 0x01...) & ~v & 0x80... is nonzero
    // exactly when v has a zero byte, as in encode_record().
    uint32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    const uint32_t cr = bits ^ 0x0D0D0D0D;
    const uint32_t lf = bits ^ 0x0A0A0A0A;
    const uint32_t zero_bytes =
        (((cr - 0x01010101) & ~cr) | ((lf - 0x01010101) & ~lf)) & 0x80808080;
    if (zero_bytes == 0) {
      if constexpr (std::endian::native == std::endian::big) {
        bits = __builtin_bswap32(bits);
      }
      note->letter = letter;
      std::memcpy(&note->delay, &bits, sizeof bits);
      *size = 5;
      return Decoded::kRecord;
    }
  }
  unsigned char delay[4];
  for (unsigned char& byte : delay) {
    if (p == last) return Decoded::kTorn;
    char c = *p++;
    if (c == '\r' && p != last && *p == '\n') {
      c = *p++;
    } else if (c == '\n') {
      *size = static_cast<size_t>(p - 1 - first);
      return Decoded::kBareLineFeed;
    }
    byte = static_cast<unsigned char>(c);
  }
  const uint32_t bits = uint32_t{delay[0]} | uint32_t{delay[1]} << 8 |
                        uint32_t{delay[2]} << 16 | uint32_t{delay[3]} << 24;
  note->letter = letter;
  std::memcpy(&note->delay, &bits, sizeof bits);
  *size = static_cast<size_t>(p - first);
  return Decoded::kRecord;
}

}  // namespace songentry
