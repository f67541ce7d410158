// Rounds a decimal number, as the delay scanner collects it, to binary32.
#ifndef SONGENTRY_DECIMAL_TO_FLOAT_H_
#define SONGENTRY_DECIMAL_TO_FLOAT_H_

#include <cstdint>

namespace songentry {

// A decimal number: (-1)^negative × D × 10^exponent, where D is the integer
// whose decimal digits, most significant first and the first not zero, are
// the digit_count digits kept: the first kLeadingDigits of them as the number
// `leading`, the rest in `more_digits` as the characters '0'..'9'.
//
// Any number can be held in bounded space: only the first kMaxDigits
// significant digits are kept, and `truncated` records whether a non-zero
// digit was dropped after them. That is enough for correct rounding: every
// midpoint between two adjacent binary32 values, odd × 2^f with odd < 2^25
// and f >= -150, has at most 113 significant decimal digits, so the kept
// digits alone decide on which side of a midpoint the number lies, and
// `truncated` settles the one case where they equal it.
struct Decimal {
  static constexpr int kMaxDigits = 120;
  // 10^15 < 2^53: the leading digits convert to a double exactly.
  static constexpr int kLeadingDigits = 15;

  bool negative = false;
  bool truncated = false;
  int digit_count = 0;
  // Wide, so that a long run of digits or a long exponent cannot wrap it;
  // whoever fills it keeps it far from the int64_t limits.
  int64_t exponent = 0;
  // The first min(digit_count, kLeadingDigits) digits.
  uint64_t leading = 0;
  char more_digits[kMaxDigits - kLeadingDigits];
};

// Returns the bits of the binary32 value nearest to `decimal`, ties to even,
// subnormals included. A result of zero keeps the sign. A magnitude beyond
// the largest finite binary32 gives that value (0x7F7FFFFF, with the sign)
// rather than infinity.
uint32_t decimal_to_float_bits(const Decimal& decimal);

// The bits of digits × 10^exponent as decimal_to_float_bits gives them, when
// one double product settles them. False for a power of ten beyond its table,
// or near a binary32 midpoint, where *bits is the value just below it.
bool product_float_bits(uint64_t digits, int64_t exponent, uint32_t* bits);

constexpr uint32_t kFloatMaxBits = 0x7F7FFFFF;
constexpr uint32_t kFloatSignBit = 0x80000000;

}  // namespace songentry

#endif  // SONGENTRY_DECIMAL_TO_FLOAT_H_
