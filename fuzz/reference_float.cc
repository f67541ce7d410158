#include "reference_float.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace songentry_fuzz {
namespace {

constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kLargestFinite = 0x7F7FFFFF;
constexpr uint32_t kHiddenBit = uint32_t{1} << 23;
// The explicit exponent is held at this bound: the digit count of any input
// we can be given is far smaller, so a larger exponent could not bring the
// value back into range and cannot change the result.
constexpr int64_t kExponentCap = 1'000'000'000'000'000;

// A non-negative integer: 32-bit words, least significant first, with no zero
// word at the top (zero has no words), so that sizes compare like values.
class BigInteger {
 public:
  explicit BigInteger(uint32_t value) {
    if (value != 0) words_.push_back(value);
  }

  // *this = *this * factor + addend.
  void multiply_add(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& word : words_) {
      // At most (2^32 - 1)^2 + (2^32 - 1) < 2^64.
      uint64_t product = uint64_t{word} * factor + carry;
      word = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) words_.push_back(static_cast<uint32_t>(carry));
    trim();
  }

  void multiply_by_power_of_ten(int64_t power) {
    for (; power >= 9; power -= 9) multiply_add(1'000'000'000, 0);
    uint32_t rest = 1;
    for (; power > 0; --power) rest *= 10;
    multiply_add(rest, 0);
  }

  void shift_left(int64_t bits) {
    if (words_.empty() || bits == 0) return;
    size_t word_shift = static_cast<size_t>(bits / 32);
    int bit_shift = static_cast<int>(bits % 32);
    std::vector<uint32_t> shifted(words_.size() + word_shift + 1, 0);
    for (size_t i = 0; i < words_.size(); ++i) {
      shifted[i + word_shift] |= words_[i] << bit_shift;
      if (bit_shift != 0) {
        shifted[i + word_shift + 1] |= words_[i] >> (32 - bit_shift);
      }
    }
    words_ = std::move(shifted);
    trim();
  }

  // *this -= other; other must not be larger.
  void subtract(const BigInteger& other) {
    if (compare(*this, other) < 0) {
      std::fprintf(stderr, "reference_float: subtracting a larger number\n");
      std::abort();
    }
    int64_t borrow = 0;
    for (size_t i = 0; i < words_.size(); ++i) {
      int64_t difference = int64_t{words_[i]} - borrow -
                           (i < other.words_.size() ? other.words_[i] : 0);
      borrow = difference < 0 ? 1 : 0;
      if (difference < 0) difference += int64_t{1} << 32;
      words_[i] = static_cast<uint32_t>(difference);
    }
    trim();
  }

  int64_t bit_length() const {
    if (words_.empty()) return 0;
    return 32 * static_cast<int64_t>(words_.size() - 1) +
           std::bit_width(words_.back());
  }

  static int compare(const BigInteger& a, const BigInteger& b) {
    if (a.words_.size() != b.words_.size()) {
      return a.words_.size() < b.words_.size() ? -1 : 1;
    }
    for (size_t i = a.words_.size(); i-- > 0;) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (!words_.empty() && words_.back() == 0) words_.pop_back();
  }

  std::vector<uint32_t> words_;
};

// Whether numerator / denominator >= 2^power.
bool at_least_power_of_two(const BigInteger& numerator,
                           const BigInteger& denominator, int64_t power) {
  BigInteger scaled_numerator = numerator;
  BigInteger scaled_denominator = denominator;
  if (power >= 0) {
    scaled_denominator.shift_left(power);
  } else {
    scaled_numerator.shift_left(-power);
  }
  return BigInteger::compare(scaled_numerator, scaled_denominator) >= 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint32_t reference_float_bits(std::string_view number) {
  size_t i = 0;
  bool negative = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
    negative = number[i] == '-';
    ++i;
  }
  // The digits on both sides of the point, as one integer.
  std::string digits;
  int64_t fraction_digits = 0;
  bool after_point = false;
  for (; i < number.size() && (is_digit(number[i]) || number[i] == '.'); ++i) {
    if (number[i] == '.') {
      after_point = true;
      continue;
    }
    digits.push_back(number[i]);
    if (after_point) ++fraction_digits;
  }
  int64_t explicit_exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
      exponent_negative = number[i] == '-';
      ++i;
    }
    for (; i < number.size() && is_digit(number[i]); ++i) {
      explicit_exponent =
          std::min(explicit_exponent * 10 + (number[i] - '0'), kExponentCap);
    }
    if (exponent_negative) explicit_exponent = -explicit_exponent;
  }
  if (i != number.size()) {
    std::fprintf(stderr, "reference_float: not a whole number\n");
    std::abort();
  }

  const uint32_t sign = negative ? kSignBit : 0;
  // The value is digits × 10^scale.
  int64_t scale = explicit_exponent - fraction_digits;
  size_t first_significant = digits.find_first_not_of('0');
  if (first_significant == std::string::npos) return sign;
  digits.erase(0, first_significant);
  while (digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }

  // 10^(order - 1) <= value < 10^order. Far outside the range the answer
  // needs no arithmetic, and deciding it here keeps the numbers below small.
  int64_t order = static_cast<int64_t>(digits.size()) + scale;
  // value >= 10^39 > 3.41e38, beyond the largest finite binary32.
  if (order >= 40) return sign | kLargestFinite;
  // value < 10^-46 < 2^-150 (7.006e-46), below half the least subnormal.
  if (order <= -46) return sign;

  // value = numerator / denominator, exactly.
  BigInteger numerator(0);
  for (size_t start = 0; start < digits.size(); start += 9) {
    size_t length = std::min<size_t>(9, digits.size() - start);
    uint32_t chunk = 0;
    uint32_t chunk_scale = 1;
    for (size_t k = start; k < start + length; ++k) {
      chunk = chunk * 10 + static_cast<uint32_t>(digits[k] - '0');
      chunk_scale *= 10;
    }
    numerator.multiply_add(chunk_scale, chunk);
  }
  BigInteger denominator(1);
  if (scale >= 0) {
    numerator.multiply_by_power_of_ten(scale);
  } else {
    denominator.multiply_by_power_of_ten(-scale);
  }

  // floor(log2(value)) is the difference of the bit lengths or one less.
  int64_t binary_exponent = numerator.bit_length() - denominator.bit_length();
  if (!at_least_power_of_two(numerator, denominator, binary_exponent)) {
    --binary_exponent;
  }
  // The weight of the last bit kept: 24 significant bits, but none below
  // 2^-149, where the subnormals end.
  int64_t last_bit_exponent = std::max<int64_t>(binary_exponent - 23, -149);
  if (last_bit_exponent < 0) {
    numerator.shift_left(-last_bit_exponent);
  } else {
    denominator.shift_left(last_bit_exponent);
  }

  // Long division, one quotient bit at a time; the quotient is below 2^24.
  uint32_t quotient = 0;
  for (int bit = 24; bit >= 0; --bit) {
    BigInteger part = denominator;
    part.shift_left(bit);
    if (BigInteger::compare(numerator, part) >= 0) {
      numerator.subtract(part);
      quotient |= uint32_t{1} << bit;
    }
  }
  if (quotient >= uint32_t{1} << 24) {
    std::fprintf(stderr, "reference_float: quotient out of range\n");
    std::abort();
  }
  // numerator is now the remainder: compare it with half the divisor.
  BigInteger twice_remainder = numerator;
  twice_remainder.shift_left(1);
  int against_half = BigInteger::compare(twice_remainder, denominator);
  if (against_half > 0 || (against_half == 0 && (quotient & 1) != 0)) {
    ++quotient;
  }
  if (quotient == uint32_t{1} << 24) {
    quotient = kHiddenBit;
    ++last_bit_exponent;
  }

  if (quotient == 0) return sign;
  // Fewer than 24 bits happens only at the bottom: a subnormal, whose bits
  // are the quotient itself.
  if (quotient < kHiddenBit) return sign | quotient;
  int64_t biased_exponent = last_bit_exponent + 23 + 127;
  if (biased_exponent >= 255) return sign | kLargestFinite;
  return sign | static_cast<uint32_t>(biased_exponent) << 23 |
         (quotient - kHiddenBit);
}

GrammarMatch match_number(std::string_view text) {
  auto is_digit = [&](size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
  };
  auto is_one_of = [&](size_t i, char a, char b) {
    return i < text.size() && (text[i] == a || text[i] == b);
  };
  size_t i = 0;
  if (is_one_of(i, '+', '-')) ++i;
  size_t mantissa_digits = 0;
  while (is_digit(i)) {
    ++i;
    ++mantissa_digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (is_digit(i)) {
      ++i;
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return {false, i};
  if (!is_one_of(i, 'e', 'E')) return {true, i};
  ++i;
  if (is_one_of(i, '+', '-')) ++i;
  if (!is_digit(i)) return {false, i};
  while (is_digit(i)) ++i;
  return {true, i};
}

}  // namespace songentry_fuzz
