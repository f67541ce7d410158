// Values shown so that a failure points at the wrong bit or byte.
#ifndef SONGENTRY_TESTS_BITS_H_
#define SONGENTRY_TESTS_BITS_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace songentry {

inline uint32_t bits_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float float_of(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Float results are compared as these strings, so that a failure shows the
// wrong bit.
inline std::string hex32(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

// Bytes as hex pairs, "43 00 00 00 3F", for comparing stored records.
inline std::string hex_bytes(std::string_view bytes) {
  std::string text;
  char cell[4];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%s%02X", text.empty() ? "" : " ", c);
    text += cell;
  }
  return text;
}

// A note as "letter-hex delay-bits", so that a failure shows the bytes.
inline std::string describe_note(char letter, uint32_t bits) {
  return hex_bytes(std::string(1, letter)) + " " + hex32(bits);
}

}  // namespace songentry

#endif  // SONGENTRY_TESTS_BITS_H_
