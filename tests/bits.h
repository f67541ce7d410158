#ifndef SONGENTRY_TESTS_BITS_H_
#define SONGENTRY_TESTS_BITS_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace songentry {

inline uint32_t bits_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Float results are compared as these strings, so that a failure shows the
// wrong bit.
inline std::string hex32(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

}  // namespace songentry

#endif  // SONGENTRY_TESTS_BITS_H_
