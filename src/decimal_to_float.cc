#include "decimal_to_float.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <iterator>
#include <system_error>

namespace songentry {
namespace {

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
constexpr int64_t kGreatestPowerOfTen = 38;

// Rounds a double to binary32, saturating: anything from the largest
// binary32 up gives it. Like rounding itself, this never decreases as y
// grows, which is what the fast path relies on.
uint32_t saturated_float_bits(double y) {
  if (y >= static_cast<double>(FLT_MAX)) return kFloatMaxBits;
  return bits_of(static_cast<float>(y));
}

// Fast path: x lies in [low × 10^e, high × 10^e] with low and high exact
// doubles. A double product of them with the nearest double to 10^e is
// within a relative 2^-52 of the exact one; widened by 2^-50 it gives
// bounds that surely enclose x. Rounding is monotonic, so when both bounds
// round to the same binary32, so does x. Near a binary32 midpoint they
// differ and the exact path decides.
bool fast_magnitude_bits(uint64_t low, uint64_t high, int64_t exponent,
                         uint32_t* bits) {
  if (exponent < kLeastPowerOfTen || exponent > kGreatestPowerOfTen) {
    return false;
  }
  constexpr double kWiden = 0x1p-50;
  double power = kPowersOfTen[exponent - kLeastPowerOfTen];
  double below = static_cast<double>(low) * power * (1 - kWiden);
  double above = static_cast<double>(high) * power * (1 + kWiden);
  uint32_t low_bits = saturated_float_bits(below);
  if (low_bits != saturated_float_bits(above)) return false;
  *bits = low_bits;
  return true;
}

// Powers beyond these decide the result without arithmetic: 10^39 exceeds
// the largest binary32 (about 3.4e38), and anything below 10^-46 lies under
// half the least subnormal (2^-150, about 7.0e-46).
constexpr int64_t kOverflowDecade = 39;
constexpr int64_t kUnderflowDecade = -46;

// Exact path, for any decimal that the fast path leaves undecided:
// std::from_chars rounds correctly to nearest, ties to even, whatever the
// number of digits (libstdc++ 12 and later). It is handed the text
// "<digits>[1]e<exponent>": the kept digits, and when a non-zero digit was
// dropped after them, a 1 in the next place. That stand-in lies strictly
// between the kept digits and one unit more in their last place, as the
// true value does, and no binary32 midpoint (at most 113 significant
// digits) lies strictly inside that interval, so both round alike. The
// caller has bounded the decade, so the exponent takes a few characters.
uint32_t exact_magnitude_bits(const Decimal& d, int64_t decade) {
  char text[Decimal::kMaxDigits + 1 + 24];
  // `leading` has exactly min(digit_count, kLeadingDigits) digits, the
  // first not zero, so its text is those digits.
  char* p = std::to_chars(text, text + Decimal::kLeadingDigits, d.leading).ptr;
  int more = d.digit_count - Decimal::kLeadingDigits;
  int64_t exponent = d.exponent;
  // Trailing zeros only cost from_chars time (a midpoint written with 120
  // digits has at least seven); past them, the point moves instead.
  for (; more > 0 && !d.truncated && d.more_digits[more - 1] == '0'; --more) {
    ++exponent;
  }
  if (more > 0) {
    std::memcpy(p, d.more_digits, static_cast<size_t>(more));
    p += more;
  }
  if (d.truncated) {
    *p++ = '1';
    --exponent;
  }
  *p++ = 'e';
  p = std::to_chars(p, std::end(text), exponent).ptr;
  float value;
  if (std::from_chars(text, p, value).ec == std::errc::result_out_of_range) {
    // The rounding is infinite or zero; the decade tells which.
    return decade >= 0 ? kFloatMaxBits : 0;
  }
  return bits_of(value);
}

// 10^0 to 10^15, exactly.
constexpr auto kIntegerPowersOfTen = [] {
  std::array<uint64_t, 16> powers{};
  uint64_t power = 1;
  for (uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();
// For each e of the table above, the least D with D × 10^e >= 2^53.
constexpr auto kDoubleExactLimits = [] {
  std::array<uint64_t, 16> limits{};
  uint64_t power = 1;
  for (uint64_t& limit : limits) {
    limit = ((uint64_t{1} << 53) + power - 1) / power;
    power *= 10;
  }
  return limits;
}();
static_assert(kDoubleExactLimits.size() == kIntegerPowersOfTen.size());

// Exact shortcuts, for D × 10^e with D < 10^15, where one correctly rounded
// operation on exact operands gives the correctly rounded binary32:
// - e >= 0 and D × 10^e < 2^53: the integer is exact as a double, and its
//   one conversion to float rounds it (ties to even, as every rounding
//   here). No double rounding: the double is the value itself.
// - D <= 2^24 and |e| <= 10: float_shortcut_bits.
// Returns false where neither applies.
bool exact_shortcut_bits(uint64_t digits, int64_t exponent, uint32_t* bits) {
  if (exponent >= 0 && exponent < std::ssize(kIntegerPowersOfTen) &&
      digits < kDoubleExactLimits[exponent]) {
    const uint64_t value = digits * kIntegerPowersOfTen[exponent];
    *bits = bits_of(static_cast<float>(static_cast<double>(value)));
    return true;
  }
  return float_shortcut_bits(digits, exponent, bits);
}

uint32_t magnitude_bits(const Decimal& d) {
  if (d.leading == 0) return 0;  // every digit is zero
  // x lies in [10^decade, 10^(decade+1)).
  int64_t decade = d.exponent + d.digit_count - 1;
  if (decade >= kOverflowDecade) return kFloatMaxBits;
  if (decade < kUnderflowDecade) return 0;
  uint32_t bits;
  if (d.digit_count <= Decimal::kLeadingDigits) {
    if (exact_shortcut_bits(d.leading, d.exponent, &bits)) return bits;
    if (fast_magnitude_bits(d.leading, d.leading, d.exponent, &bits)) {
      return bits;
    }
  } else {
    // x lies between the leading digits and one unit more in their last.
    int64_t exponent = d.exponent + (d.digit_count - Decimal::kLeadingDigits);
    if (fast_magnitude_bits(d.leading, d.leading + 1, exponent, &bits)) {
      return bits;
    }
  }
  return exact_magnitude_bits(d, decade);
}

}  // namespace

uint32_t decimal_to_float_bits(const Decimal& decimal) {
  uint32_t bits = magnitude_bits(decimal);
  return decimal.negative ? bits | kFloatSignBit : bits;
}

}  // namespace songentry
