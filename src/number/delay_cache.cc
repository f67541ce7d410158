#include "number/delay_cache.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "number/byte_lanes.h"
#include "number/decimal_to_float.h"
#include "number/delay_scanner.h"

namespace songentry {
namespace {

constexpr int kMostWholeDigits = 19;  // below 10^19 < 2^64
// The longest text read_whole_number can take: a sign, the digits, a point
// and an exponent ("e-1234"). A longer one goes to the scanner at once.
constexpr size_t kLongestWholeNumber = 1 + kMostWholeDigits + 1 + 6;

// Adds the digits at p, before `last`, to `digits`, a word at a time,
// counting them in `count`; false if they would be more than
// kMostWholeDigits. Reads the eight bytes at each step, `last` or not.
[[gnu::always_inline]] inline bool add_digits(const char*& p, const char* last,
                                              uint64_t& digits, int& count) {
  for (;;) {
    const uint64_t word = load_eight(p);
    const int run = static_cast<int>(
        std::min<ptrdiff_t>(first_lane(non_digit_lanes(word)), last - p));
    if (count + run > kMostWholeDigits) return false;
    // The run moved up to the last lanes, below zeros.
    digits =
        digits * kIntegerPowersOfTen[run] +
        (run == 0 ? 0
                  : eight_digit_value((word ^ kZeroLanes) << (8 * (8 - run))));
    count += run;
    p += run;
    if (run < 8) return true;
  }
}

// Adds the exponent that is all of [p, last), after the number's digits:
// "e" or "E", a sign, one to four digits. False for anything else.
bool add_exponent(const char* p, const char* last, int64_t* exponent) {
  if (*p != 'e' && *p != 'E') return false;
  const bool negative = ++p != last && *p == '-';
  if (p != last && (*p == '-' || *p == '+')) ++p;
  if (p == last || last - p > 4) return false;
  int64_t value = 0;
  for (; p != last; ++p) {
    const auto digit = static_cast<unsigned char>(*p - '0');
    if (digit >= 10) return false;
    value = value * 10 + digit;
  }
  *exponent += negative ? -value : value;
  return true;
}

// The bits of the number that is all of the token [p, last), in one pass,
// when it has at most kMostWholeDigits digits, the zeros before the first
// significant one included, an exponent of at most four digits, and its
// rounding is settled by one double product: most delays. False for
// anything else (a longer number, one close to a midpoint between two
// binary32 values, a token that is more than one number or none), which
// the delay scanner then reads, so that a true answer needs only be right.
bool read_whole_number(const char* p, const char* last, uint32_t* bits) {
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t digits = 0;
  int count = 0;
  if (!add_digits(p, last, digits, count)) return false;
  int64_t exponent = 0;
  if (p != last && *p == '.') {
    const char* const fraction = ++p;
    if (!add_digits(p, last, digits, count)) return false;
    exponent = -(p - fraction);
  }
  if (count == 0) return false;
  if (p != last && !add_exponent(p, last, &exponent)) return false;
  if (!product_float_bits(digits, exponent, bits)) return false;
  if (negative) *bits |= kFloatSignBit;
  return true;
}

}  // namespace

bool DelayCache::find_any(const char* first, size_t size, uint32_t* bits) {
  if (only_read_ && size > kHeadSize) {
    // The one in kSampleEvery that is marked.
    unsampled_ = 0;
    const uint64_t hash = long_hash(first, size);
    uint16_t& seen = seen_[index_of(hash)];
    const uint16_t tag = tag_of(hash);
    count_long(seen == tag);
    seen = tag;
    return read_alone(first, size, bits);
  }
  const uint64_t head[] = {head_word(first, size, 0), head_word(first, size, 1),
                           head_word(first, size, 2)};
  const uint64_t hash = long_hash(first, size);
  const size_t index = index_of(hash);
  const Entry& entry = entries_[index];
  if (entry.size == size && entry.head[0] == head[0] &&
      entry.head[1] == head[1] && entry.head[2] == head[2] &&
      (size <= kHeadSize || std::memcmp(tails_[index].text, first + kHeadSize,
                                        size - kHeadSize) == 0)) {
    *bits = entry.bits;
    return true;
  }
  if (size <= kHeadSize) return read(first, size, head, index, true, bits);
  uint16_t& seen = seen_[index];
  const uint16_t tag = tag_of(hash);
  const bool again = seen == tag;
  seen = tag;
  count_long(again);
  return read(first, size, head, index, again, bits);
}

bool DelayCache::read_alone(const char* first, size_t size, uint32_t* bits) {
  if (size > kLongestWholeNumber ||
      !read_whole_number(first, first + size, bits)) {
    // Scanned alone, the text ends as it does before its blank, which
    // cannot continue a number.
    const DelayScan scan = scan_delay(std::string_view(first, size));
    if (!scan.ok || scan.consumed != size) return false;
    *bits = scan.bits;
  }
  return true;
}

bool DelayCache::read(const char* first, size_t size, const uint64_t (&head)[3],
                      size_t index, bool keep, uint32_t* bits) {
  if (!read_alone(first, size, bits)) return false;
  if (keep && size <= kLongestText) {
    Entry& entry = entries_[index];
    std::memcpy(entry.head, head, sizeof head);
    entry.size = static_cast<uint32_t>(size);
    entry.bits = *bits;
    if (size > kHeadSize) {
      std::memcpy(tails_[index].text, first + kHeadSize, size - kHeadSize);
    }
  }
  return true;
}

}  // namespace songentry
