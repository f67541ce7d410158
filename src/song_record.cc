#include "song_record.h"

#include <cstdint>
#include <cstring>

namespace songentry {

void append_record(const Note& note, std::string* out) {
  uint32_t bits;
  std::memcpy(&bits, &note.delay, sizeof bits);
  char bytes[5] = {note.letter, static_cast<char>(bits & 0xFF),
                   static_cast<char>((bits >> 8) & 0xFF),
                   static_cast<char>((bits >> 16) & 0xFF),
                   static_cast<char>(bits >> 24)};
  for (char byte : bytes) {
    if (byte == '\n') out->push_back('\r');
    out->push_back(byte);
  }
}

}  // namespace songentry
