#include "number/decimal_to_float.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstring>

#include "number/byte_lanes.h"

namespace songentry {
namespace {

using uint128 = unsigned __int128;

uint32_t bits_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// 10^-60 to 10^38, each the double nearest to it.
constexpr double kPowersOfTen[] = {
    1e-60, 1e-59, 1e-58, 1e-57, 1e-56, 1e-55, 1e-54, 1e-53, 1e-52, 1e-51, 1e-50,
    1e-49, 1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39,
    1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28,
    1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17,
    1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,
    1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,
    1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,
    1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,
};
constexpr int64_t kLeastPowerOfTen = -60;

// Rounds a double to binary32, saturating: anything from the largest
// binary32 up gives it. Like rounding itself, this never decreases as y
// grows, which is what the fast path relies on.
uint32_t saturated_float_bits(double y) {
  if (y >= static_cast<double>(FLT_MAX)) return kFloatMaxBits;
  return bits_of(static_cast<float>(y));
}

// Fast path: x lies in [low × 10^e, high × 10^e]. A double product of them,
// each first rounded to a double, with the nearest double to 10^e, is within a
// relative 2^-51 of the exact one, four roundings of 2^-53 at most, the
// widening's own included; widened by 2^-50 it gives bounds that surely enclose
// x. Rounding is monotonic, so x rounds to a binary32 between the roundings of
// the two bounds, inclusive: when they are the same, that is x's. Near a
// binary32 midpoint they differ, by one, as the bounds are far closer together
// than neighbouring binary32 values, and the caller decides between them.
// Each caller keeps the power of ten within the table.
struct Bracket {
  uint32_t low;
  uint32_t high;
};
// Each double operation below rounds once, in double.
static_assert(FLT_EVAL_METHOD == 0);
Bracket fast_bracket(uint64_t low, uint64_t high, int64_t exponent) {
  constexpr double kWiden = 0x1p-50;
  double power = kPowersOfTen[exponent - kLeastPowerOfTen];
  double below = static_cast<double>(low) * power * (1 - kWiden);
  double above = static_cast<double>(high) * power * (1 + kWiden);
  return {saturated_float_bits(below), saturated_float_bits(above)};
}

// Powers beyond these decide the result without arithmetic: 10^39 exceeds
// the largest binary32 (about 3.4e38), and anything below 10^-46 lies under
// half the least subnormal (2^-150, about 7.0e-46).
constexpr int64_t kOverflowDecade = 39;
constexpr int64_t kUnderflowDecade = -46;

// The text of v < 10^8 as eight digits, zeros first, in a word whose lowest
// byte is the first: four digits in each half, then two in each quarter,
// then one in each byte. x / 100 for x < 10^4 is (x × 5243) >> 19 and
// y / 10 for y < 100 is (y × 103) >> 10, neither product spilling into the
// next lane.
uint64_t eight_digits_text(uint64_t v) {
  uint64_t word = v / 10000 | (v % 10000) << 32;
  const uint64_t hundreds = ((word * 5243) >> 19) & 0x0000007F0000007F;
  word = hundreds | (word - hundreds * 100) << 16;
  const uint64_t tens = ((word * 103) >> 10) & 0x000F000F000F000F;
  word = tens | (word - tens * 10) << 8;
  return word + 0x3030303030303030;
}

// Writes the kept digits of d as text and returns how many of them count:
// all of them when a non-zero digit was dropped after them, else up to the
// last one that is not zero (trailing zeros change nothing but where the
// point is). The first digit is never zero. Writes 16 characters or more.
int kept_digits_text(const Decimal& d, char* text) {
  // `leading` has exactly min(digit_count, kLeadingDigits) digits, the
  // first not zero: the last that many of its 16-digit text.
  const int leading_digits = std::min(d.digit_count, Decimal::kLeadingDigits);
  static_assert(Decimal::kLeadingDigits < 16);
  uint128 sixteen = eight_digits_text(d.leading / 100000000) |
                    uint128{eight_digits_text(d.leading % 100000000)} << 64;
  sixteen >>= 8 * (16 - leading_digits);
  auto low = static_cast<uint64_t>(sixteen);
  auto high = static_cast<uint64_t>(sixteen >> 64);
  if constexpr (std::endian::native == std::endian::big) {
    low = __builtin_bswap64(low);
    high = __builtin_bswap64(high);
  }
  std::memcpy(text, &low, sizeof low);
  std::memcpy(text + sizeof low, &high, sizeof high);
  int count = leading_digits;
  const int more = d.digit_count - Decimal::kLeadingDigits;
  if (more > 0) {
    std::memcpy(text + count, d.more_digits, static_cast<size_t>(more));
    count += more;
  }
  if (!d.truncated) {
    while (text[count - 1] == '0') --count;
  }
  return count;
}

// 5^0 to 5^45 (5^45 < 2^105), exactly.
constexpr auto kPowersOfFive = powers_of<uint128, 46>(5);
constexpr int kMostChunkDigits = 19;

constexpr int bit_width(uint128 value) {
  const auto high = static_cast<uint64_t>(value >> 64);
  return static_cast<int>(high != 0
                              ? 64 + std::bit_width(high)
                              : std::bit_width(static_cast<uint64_t>(value)));
}

constexpr uint128 low_bits_mask(int bits) { return (uint128{1} << bits) - 1; }

// For each number b of bits left free above a 128-bit value, the most
// decimal digits it can be multiplied out by, that is the largest c with
// 5^c < 2^b, at most kMostChunkDigits: then value × 5^c < 2^128.
constexpr auto kChunkDigits = [] {
  std::array<int, 129> digits{};
  int b = 0;
  for (int& entry : digits) {
    int c = 0;
    while (c < kMostChunkDigits && bit_width(kPowersOfFive[c + 1]) <= b) ++c;
    entry = c;
    ++b;
  }
  return digits;
}();

// The value of the eight digits in `text`.
uint64_t eight_digits_value(const char* text) {
  return eight_digit_value(load_eight(text) - kZeroLanes);
}

// The value of the `count` digits at `text`, count <= 19, where at least
// eight characters are readable from each place a chunk could start.
uint64_t digits_value(const char* text, int count) {
  uint64_t value = 0;
  for (; count >= 8; count -= 8, text += 8) {
    value = value * 100000000 + eight_digits_value(text);
  }
  // The last few in one word: moved up to its last lanes, below zeros.
  if (count > 0) {
    value =
        value * kIntegerPowersOfTen[count] +
        eight_digit_value((load_eight(text) - kZeroLanes) << (8 * (8 - count)));
  }
  return value;
}

// Where a decimal lies against a binary32 midpoint.
enum class Side : uint8_t { kBelow, kOn, kAbove };

// The kept digits of a decimal as text, with at least 40 zeros after them
// for the chunks below that run past them.
struct DigitText {
  char text[Decimal::kMaxDigits + 40];
  int count;  // the digits that count (see kept_digits_text)
  bool truncated;
};

// Where x, whose digits from x.text[next] on follow the point, lies against
// a number with the same digits before the point and fraction / 2^bits
// after it, fraction < 2^bits <= 2^120 (which leaves 8 bits free, room for
// three digits a step).
//
// A fraction f / 2^b times 10^c is f × 5^c / 2^(b - c): its integer part is
// the next c digits and the rest is again a fraction, of c fewer bits. So
// each step compares a chunk of up to 19 digits, as many as f × 5^c leaves
// room for in 128 bits (at least 3, with 8 bits free), with x's next ones.
// The other number's digits end when f = 0: then x is on it if x's
// remaining digits are all zero, above it if not. If x's digits end first,
// x lies below: when a non-zero digit was dropped after them, x is still
// below one more unit in their last place, and no midpoint lies strictly
// between the two (see Decimal).
Side side_of_fraction(const DigitText& x, int next, uint128 fraction,
                      int bits) {
  for (;;) {
    if (fraction == 0) {
      return x.truncated || next < x.count ? Side::kAbove : Side::kOn;
    }
    if (next >= x.count) return Side::kBelow;
    const int chunk = std::min(kChunkDigits[128 - bits], bits);
    const uint128 product =
        fraction * static_cast<uint64_t>(kPowersOfFive[chunk]);
    bits -= chunk;
    const auto digits = static_cast<uint64_t>(product >> bits);
    fraction = product & low_bits_mask(bits);
    const uint64_t x_digits = digits_value(x.text + next, chunk);
    next += chunk;
    if (x_digits != digits) {
      return x_digits < digits ? Side::kBelow : Side::kAbove;
    }
  }
}

// The value of the first `count` digits of x, count <= 39; false if it is
// 2^128 or more.
bool integer_value(const DigitText& x, int count, uint128* value) {
  *value = 0;
  for (int i = 0; i < count; i += kMostChunkDigits) {
    const int chunk = std::min(kMostChunkDigits, count - i);
    if (__builtin_mul_overflow(*value, kIntegerPowersOfTen[chunk], value) ||
        __builtin_add_overflow(*value, digits_value(x.text + i, chunk),
                               value)) {
      return false;
    }
  }
  return true;
}

// Where x = D × 10^exponent, of `decade`, lies against M, the midpoint
// between the binary32 with bits `low` (below the largest) and the next one
// up, by comparing their decimal digits exactly, most significant first.
//
// M = odd × 2^k, odd < 2^25. With e = decade + 1, x's digits read
// 0.d0 d1 d2 ... × 10^e, and they are compared place by place with M's:
// - For e > 0, first the integer parts: x's is its first e digits (e <= 39,
//   so below 10^39; only a few values of 39 digits reach 2^128, beyond M);
//   M's is odd × 2^k, below 2^128, or odd >> -k. M's fraction, odd mod 2^-k
//   over 2^-k, is then compared with x's digits after the first e.
// - For e <= 0, both are scaled by 10^-e, which puts x's first digit just
//   after the point: M × 10^-e = odd × 5^-e / 2^(e - k), exact in 128 bits
//   since 5^-e <= 5^45 and odd × 5^-e = M × 10^-e × 2^(e - k), where
//   M × 10^-e is about x × 10^-e < 1 and e - k <= 114. Its integer part,
//   nearly always 0 as x's is, is compared, then its fraction with all of
//   x's digits.
// x lies close to M: both lie between the fast path's bounds, which are
// less than a relative 2^-45 apart. So the bounds above always hold: the
// fraction has at most 113 bits (e - k for a subnormal M, e >= -45), and
// nothing overflows.
Side side_of_midpoint(const Decimal& d, int decade, uint32_t low) {
  const uint32_t biased = low >> 23;
  const uint32_t significand = biased == 0 ? low : (low & 0x7FFFFF) | 0x800000;
  const uint32_t odd = 2 * significand + 1;
  const int k = (biased == 0 ? -149 : static_cast<int>(biased) - 150) - 1;

  DigitText x;
  x.count = kept_digits_text(d, x.text);
  x.truncated = d.truncated;
  // Enough for any chunk and for an integer part of 39 digits.
  std::memset(x.text + x.count, '0', 40);

  const int e = decade + 1;
  uint128 x_integer = 0;
  uint128 m_integer;
  uint128 fraction;
  int bits;
  if (e > 0) {
    if (!integer_value(x, e, &x_integer)) return Side::kAbove;
    bits = k >= 0 ? 0 : -k;
    m_integer = k >= 0 ? uint128{odd} << k : uint128{odd} >> bits;
    fraction = uint128{odd} & low_bits_mask(bits);
  } else {
    const uint128 scaled = uint128{odd} * kPowersOfFive[-e];
    bits = e - k;
    m_integer = scaled >> bits;
    fraction = scaled & low_bits_mask(bits);
  }
  if (x_integer != m_integer) {
    return x_integer < m_integer ? Side::kBelow : Side::kAbove;
  }
  return side_of_fraction(x, e > 0 ? e : 0, fraction, bits);
}

uint32_t magnitude_bits(const Decimal& d) {
  if (d.leading == 0) return 0;  // every digit is zero
  // x lies in [10^decade, 10^(decade+1)).
  int64_t decade = d.exponent + d.digit_count - 1;
  if (decade >= kOverflowDecade) return kFloatMaxBits;
  if (decade < kUnderflowDecade) return 0;
  // The power of ten of the bracket, decade - digit_count + 1 or
  // decade - kLeadingDigits + 1, lies in [-60, 38], as the table does.
  Bracket bracket;
  if (d.digit_count <= Decimal::kLeadingDigits) {
    if (product_float_bits(d.leading, d.exponent, &bracket.low)) {
      return bracket.low;
    }
    bracket.high = bracket.low + 1;
  } else {
    // x lies between the leading digits and one unit more in their last.
    int64_t exponent = d.exponent + (d.digit_count - Decimal::kLeadingDigits);
    bracket = fast_bracket(d.leading, d.leading + 1, exponent);
  }
  if (bracket.low == bracket.high) return bracket.low;
  // Otherwise x rounds to one of two neighbours, below or above the
  // midpoint between them, and to the even one on it (the largest finite
  // value stands for all above it, as it does in the result).
  switch (side_of_midpoint(d, static_cast<int>(decade), bracket.low)) {
    case Side::kBelow:
      return bracket.low;
    case Side::kAbove:
      return bracket.high;
    case Side::kOn:
      break;
  }
  return (bracket.low & 1) == 0 ? bracket.low : bracket.high;
}

}  // namespace

bool product_float_bits(uint64_t digits, int64_t exponent, uint32_t* bits) {
  // An integer up to 2^53 is a double exactly, rounded once from there.
  if (exponent == 0 && digits <= uint64_t{1} << 53) {
    *bits = bits_of(static_cast<float>(static_cast<double>(digits)));
    return true;
  }
  const auto place = static_cast<uint64_t>(exponent - kLeastPowerOfTen);
  if (place >= std::size(kPowersOfTen)) return false;
  const Bracket bracket = fast_bracket(digits, digits, exponent);
  *bits = bracket.low;
  return bracket.low == bracket.high;
}

uint32_t decimal_to_float_bits(const Decimal& decimal) {
  uint32_t bits = magnitude_bits(decimal);
  return decimal.negative ? bits | kFloatSignBit : bits;
}

}  // namespace songentry
