#include "decimal_to_float.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace songentry {
namespace {

// A small unsigned integer of fixed capacity, enough for every value the
// exact path below forms: at most about 10^165 × 2^26 (under 600 bits).
class BigUint {
 public:
  static constexpr int kWords = 24;  // 768 bits

  explicit BigUint(uint32_t value = 0) {
    if (value != 0) {
      words_[0] = value;
      size_ = 1;
    }
  }

  void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      uint64_t product = uint64_t{words_[i]} * factor + carry;
      words_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) words_[size_++] = static_cast<uint32_t>(carry);
  }

  void add(uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < size_ && carry != 0; ++i) {
      uint64_t sum = uint64_t{words_[i]} + carry;
      words_[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) words_[size_++] = static_cast<uint32_t>(carry);
  }

  void multiply_by_power_of_ten(int64_t power) {
    for (; power >= 9; power -= 9) multiply(1000000000);
    for (; power > 0; --power) multiply(10);
  }

  void shift_left(int64_t bits) {
    if (size_ == 0 || bits == 0) return;
    int word_shift = static_cast<int>(bits / 32);
    int bit_shift = static_cast<int>(bits % 32);
    int new_size = size_ + word_shift + 1;
    for (int i = new_size - 1; i >= 0; --i) {
      int source = i - word_shift;
      uint32_t high = source >= 0 && source < size_ ? words_[source] : 0;
      uint32_t low =
          source - 1 >= 0 && source - 1 < size_ ? words_[source - 1] : 0;
      words_[i] = bit_shift == 0
                      ? high
                      : (high << bit_shift) | (low >> (32 - bit_shift));
    }
    size_ = new_size;
    trim();
  }

  void shift_right_one() {
    for (int i = 0; i < size_; ++i) {
      uint32_t next = i + 1 < size_ ? words_[i + 1] : 0;
      words_[i] = (words_[i] >> 1) | (next << 31);
    }
    trim();
  }

  int64_t bit_length() const {
    if (size_ == 0) return 0;
    uint32_t top = words_[size_ - 1];
    int top_bits = 32 - __builtin_clz(top);
    return int64_t{size_ - 1} * 32 + top_bits;
  }

  bool is_zero() const { return size_ == 0; }

  friend int compare(const BigUint& a, const BigUint& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
    }
    return 0;
  }

  // *this -= other; requires *this >= other.
  void subtract(const BigUint& other) {
    int64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      int64_t difference = int64_t{words_[i]} - borrow -
                           (i < other.size_ ? int64_t{other.words_[i]} : 0);
      borrow = difference < 0 ? 1 : 0;
      words_[i] = static_cast<uint32_t>(difference + (borrow << 32));
    }
    trim();
  }

 private:
  void trim() {
    while (size_ > 0 && words_[size_ - 1] == 0) --size_;
  }

  uint32_t words_[kWords] = {};
  int size_ = 0;
};

// floor(numerator / denominator) for a quotient known to be below 2^27;
// leaves the remainder in `numerator`.
uint32_t divide_small_quotient(BigUint& numerator, const BigUint& denominator) {
  uint32_t quotient = 0;
  BigUint shifted = denominator;
  shifted.shift_left(26);
  for (int bit = 26; bit >= 0; --bit) {
    if (compare(numerator, shifted) >= 0) {
      numerator.subtract(shifted);
      quotient |= uint32_t{1} << bit;
    }
    shifted.shift_right_one();
  }
  return quotient;
}

// The lowest binary exponent of a binary32 significand bit: 2^-149 is the
// least subnormal.
constexpr int kLeastExponent = -149;

// Exact path for any decimal: finds q = floor(|x| × 2^s) with 25 bits (24
// significand bits and a rounding bit), or fewer where x is subnormal, by
// integer division, and rounds with the remainder as sticky bit.
uint32_t exact_magnitude_bits(const Decimal& d) {
  int64_t exponent = d.exponent;
  BigUint numerator(static_cast<uint32_t>(d.leading >> 32));
  numerator.shift_left(32);
  numerator.add(static_cast<uint32_t>(d.leading));
  for (int i = 0; i < d.digit_count - Decimal::kLeadingDigits;) {
    uint32_t chunk = 0;
    uint32_t scale = 1;
    for (int end = std::min(d.digit_count - Decimal::kLeadingDigits, i + 9);
         i < end; ++i) {
      chunk = chunk * 10 + d.more_digits[i];
      scale *= 10;
    }
    numerator.multiply(scale);
    numerator.add(chunk);
  }
  BigUint denominator(1);
  if (exponent >= 0) {
    numerator.multiply_by_power_of_ten(exponent);
  } else {
    denominator.multiply_by_power_of_ten(-exponent);
  }
  // With bit lengths bn and bd, x lies in (2^(bn-bd-1), 2^(bn-bd+1)), so
  // this s puts x × 2^s in (2^24, 2^26).
  int64_t scale = 25 - (numerator.bit_length() - denominator.bit_length());
  if (scale > -kLeastExponent + 1) scale = -kLeastExponent + 1;
  if (scale >= 0) {
    numerator.shift_left(scale);
  } else {
    denominator.shift_left(-scale);
  }
  uint32_t q = divide_small_quotient(numerator, denominator);
  bool sticky = !numerator.is_zero() || d.truncated;
  if (q >= (uint32_t{1} << 25)) {
    sticky = sticky || (q & 1) != 0;
    q >>= 1;
    --scale;
  }
  uint64_t significand = q >> 1;
  bool round_bit = (q & 1) != 0;
  if (round_bit && (sticky || (significand & 1) != 0)) ++significand;
  // significand × 2^(1 - scale), with 1 - scale >= -149. Adding the
  // significand, hidden bit included, to the biased exponent field carries
  // correctly into it, from subnormal to normal and at 2^24 alike.
  int64_t lsb_exponent = 1 - scale;
  uint64_t bits = (static_cast<uint64_t>(lsb_exponent - kLeastExponent) << 23) +
                  significand;
  if (bits >= 0x7F800000) return kFloatMaxBits;
  return static_cast<uint32_t>(bits);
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
  float rounded = static_cast<float>(y);
  uint32_t bits;
  std::memcpy(&bits, &rounded, sizeof bits);
  return bits;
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

uint32_t magnitude_bits(const Decimal& d) {
  if (d.leading == 0) return 0;  // every digit is zero
  // x lies in [10^decade, 10^(decade+1)).
  int64_t decade = d.exponent + d.digit_count - 1;
  if (decade >= kOverflowDecade) return kFloatMaxBits;
  if (decade < kUnderflowDecade) return 0;
  uint32_t bits;
  if (d.digit_count <= Decimal::kLeadingDigits) {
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
  return exact_magnitude_bits(d);
}

}  // namespace

uint32_t decimal_to_float_bits(const Decimal& decimal) {
  uint32_t bits = magnitude_bits(decimal);
  return decimal.negative ? bits | kFloatSignBit : bits;
}

}  // namespace songentry
