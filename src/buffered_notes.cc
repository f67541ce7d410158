#include "buffered_notes.h"

#include "decimal_to_float.h"
#include "delay_scanner.h"

namespace songentry {
namespace {

constexpr int kMostWholeDigits = 19;  // below 10^19 < 2^64

// The number that is all of the token [p, last), in one pass, when it has
// at most kMostWholeDigits significant digits and an exponent of at most
// four digits: most delays. False for anything else (a longer number, a
// token that is more than one number or none), which the delay scanner
// then reads, so that a true answer needs only be right.
bool read_whole_number(const char* p, const char* last, Decimal* d) {
  d->negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t digits = 0;
  int count = 0;  // significant digits, the first not zero
  int64_t exponent = 0;
  bool digit = false;
  bool point = false;
  for (; p != last; ++p) {
    const auto value = static_cast<unsigned char>(*p - '0');
    if (value < 10) {
      digit = true;
      if (point) --exponent;
      if (count == 0 && value == 0) continue;
      if (count == kMostWholeDigits) return false;
      digits = digits * 10 + value;
      ++count;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return false;
  if (p != last) {
    if (*p != 'e' && *p != 'E') return false;
    const bool negative = ++p != last && *p == '-';
    if (p != last && (*p == '-' || *p == '+')) ++p;
    if (p == last || last - p > 4) return false;
    int64_t explicit_exponent = 0;
    for (; p != last; ++p) {
      const auto value = static_cast<unsigned char>(*p - '0');
      if (value >= 10) return false;
      explicit_exponent = explicit_exponent * 10 + value;
    }
    exponent += negative ? -explicit_exponent : explicit_exponent;
  }
  d->truncated = false;
  d->digit_count = count;
  d->exponent = exponent;
  // The digits after the leading ones, as characters, last first.
  for (int i = count - 1; i >= Decimal::kLeadingDigits; --i) {
    d->more_digits[i - Decimal::kLeadingDigits] =
        static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  d->leading = digits;
  return true;
}

}  // namespace

bool DelayCache::read(const char* first, size_t size, uint64_t head0,
                      uint64_t head1, size_t index, uint32_t* bits) {
  Decimal decimal;
  if (read_whole_number(first, first + size, &decimal)) {
    *bits = decimal_to_float_bits(decimal);
  } else {
    // Scanned alone, the text ends as it does before its blank, which
    // cannot continue a number.
    const DelayScan scan = scan_delay(std::string_view(first, size));
    if (!scan.ok || scan.consumed != size) return false;
    *bits = scan.bits;
  }
  if (size <= kLongestText) {
    Entry& entry = entries_[index];
    entry.head[0] = head0;
    entry.head[1] = head1;
    entry.size = static_cast<uint32_t>(size);
    entry.bits = *bits;
    if (size > kHeadSize) {
      std::memcpy(tails_[index].text, first + kHeadSize, size - kHeadSize);
    }
  }
  return true;
}

}  // namespace songentry
