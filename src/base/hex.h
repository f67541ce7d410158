// A byte in two hexadecimal digits, as the programs show a byte that is
// not printable: \xHH in a shown letter and in messages, 0xHH in the
// reader's account of damage. Upper case when shown; either case read.
#ifndef SONGENTRY_HEX_H_
#define SONGENTRY_HEX_H_

#include <string>

namespace songentry {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the two digits of `byte` at `out`; returns the end.
inline char* put_hex_byte(unsigned char byte, char* out) {
  *out++ = kHexDigits[byte >> 4];
  *out++ = kHexDigits[byte & 0xF];
  return out;
}

inline void append_hex_byte(unsigned char byte, std::string* out) {
  char digits[2];
  out->append(digits, put_hex_byte(byte, digits));
}

// The value of one hexadecimal digit, or -1 when `c` is none.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace songentry

#endif  // SONGENTRY_HEX_H_
