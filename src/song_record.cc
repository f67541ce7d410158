#include "song_record.h"

#include <cstdint>
#include <cstring>

#include "blank.h"

namespace songentry {

size_t encode_record(const Note& note, char (&out)[kMaxStoredRecordSize]) {
  uint32_t bits;
  std::memcpy(&bits, &note.delay, sizeof bits);
  const char bytes[5] = {note.letter, static_cast<char>(bits & 0xFF),
                         static_cast<char>((bits >> 8) & 0xFF),
                         static_cast<char>((bits >> 16) & 0xFF),
                         static_cast<char>(bits >> 24)};
  // The usual record has no line feed: a letter never does, and a delay's
  // bits hold a 0x0A byte only where bits ^ 0x0A0A0A0A holds a zero byte.
  uint32_t x = bits ^ 0x0A0A0A0A;
  bool delay_has_lf = ((x - 0x01010101) & ~x & 0x80808080) != 0;
  if (!delay_has_lf && note.letter != '\n') {
    std::memcpy(out, bytes, sizeof bytes);
    return sizeof bytes;
  }
  size_t size = 0;
  for (char byte : bytes) {
    if (byte == '\n') out[size++] = '\r';
    out[size++] = byte;
  }
  return size;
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
  unsigned char delay[4];
  for (unsigned char& byte : delay) {
    if (p == last) return Decoded::kTorn;
    char c = *p++;
    if (c == '\r' && p != last && *p == '\n') c = *p++;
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
