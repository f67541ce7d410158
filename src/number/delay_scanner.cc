#include "number/delay_scanner.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "number/byte_lanes.h"

namespace songentry {
namespace {

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Skips the '0's at p: a word at a time, then byte by byte near `last`.
const char* skip_zeros(const char* p, const char* last) {
  while (last - p >= 8) {
    const uint64_t others =
        ~zero_lanes(load_eight(p) ^ kZeroLanes) & kLaneHighBits;
    if (others != 0) return p + first_lane(others);
    p += 8;
  }
  while (p != last && *p == '0') ++p;
  return p;
}

// Adds the digits at p to *digits while it has room for them, counting them
// in *count; returns where it stopped: at a digit only if the room ran out.
const char* short_digits(const char* p, const char* last, uint64_t* digits,
                         int* count) {
  uint64_t value = *digits;
  int n = *count;
  // A word at a time: the run of digits that begins it (as much of it as
  // there is room for), moved up to the top lanes, below zeros.
  while (last - p >= 8 && n < Decimal::kLeadingDigits) {
    const uint64_t word = load_eight(p);
    const int run = std::min(first_lane(non_digit_lanes(word)),
                             Decimal::kLeadingDigits - n);
    if (run == 0) break;
    value = value * kIntegerPowersOfTen[run] +
            eight_digit_value((word ^ kZeroLanes) << (8 * (8 - run)));
    p += run;
    n += run;
    if (run < 8) break;
  }
  for (; p != last && is_digit(*p) && n < Decimal::kLeadingDigits; ++p, ++n) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  *digits = value;
  *count = n;
  return p;
}

}  // namespace

const char* DelayScanner::add_digits(const char* p, const char* last,
                                     bool after_point) {
  Decimal& d = decimal_;
  if (d.digit_count == 0) {
    // Leading zeros: significant only in where they put the point.
    const char* zeros = p;
    p = skip_zeros(p, last);
    if (after_point) d.exponent -= p - zeros;
  }
  const char* kept = p;
  // Locals: the stores into more_digits could otherwise alias them.
  int count = d.digit_count;
  uint64_t leading = d.leading;
  p = short_digits(p, last, &leading, &count);
  d.leading = leading;
  if (count >= Decimal::kLeadingDigits && count < Decimal::kMaxDigits &&
      p != last && is_digit(*p)) {
    p = add_more_digits(p, last, count);
    count = d.digit_count;
  } else {
    d.digit_count = count;
  }
  if (after_point) d.exponent -= p - kept;
  if (count == Decimal::kMaxDigits) {
    // Beyond the digits kept: only their places and whether they are zero.
    const char* dropped = p;
    for (; p != last && is_digit(*p); ++p) {
      if (*p != '0') d.truncated = true;
    }
    if (!after_point) d.exponent += p - dropped;
  }
  return p;
}

// The digits after the leading ones, up to kMaxDigits, as characters.
const char* DelayScanner::add_more_digits(const char* p, const char* last,
                                          int count) {
  Decimal& d = decimal_;
  // A word at a time: all eight bytes are copied, and as many counted as
  // the run of digits that begins the word.
  while (count + 8 <= Decimal::kMaxDigits && last - p >= 8) {
    const uint64_t word = load_eight(p);
    const int run = first_lane(non_digit_lanes(word));
    std::memcpy(&d.more_digits[count - Decimal::kLeadingDigits], p, 8);
    p += run;
    count += run;
    if (run < 8) break;
  }
  for (; count < Decimal::kMaxDigits && p != last && is_digit(*p);
       ++p, ++count) {
    d.more_digits[count - Decimal::kLeadingDigits] = *p;
  }
  d.digit_count = count;
  return p;
}

void DelayScanner::end_number() {
  decimal_.exponent +=
      exponent_negative_ ? -explicit_exponent_ : explicit_exponent_;
  bits_ = decimal_to_float_bits(decimal_);
  status_ = Status::kDone;
}

// The whole state machine in one loop; each case is short.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
const char* DelayScanner::feed(const char* first, const char* last) {
  if (status_ != Status::kNeedMore) return first;
  const char* p = first;
  // A local, not state_: the stores into the digits could alias a member.
  State state = state_;
  while (p != last) {
    char c = *p;
    switch (state) {
      case State::kStart:
        if (c == '+' || c == '-') {
          decimal_.negative = c == '-';
          state = State::kSign;
          ++p;
          continue;
        }
        [[fallthrough]];
      case State::kSign:
        if (is_digit(c)) {
          state = State::kInteger;  // its loop takes the digit
          continue;
        }
        if (c == '.') {
          state = State::kPoint;
          ++p;
          continue;
        }
        return stop(state, p, false);
      case State::kInteger:
        p = add_digits(p, last, false);
        if (p == last) break;
        if (*p == '.') {
          state = State::kFraction;
          ++p;
          continue;
        }
        if (*p == 'e' || *p == 'E') {
          state = State::kExponentMark;
          ++p;
          continue;
        }
        return stop(state, p, true);
      case State::kPoint:
        if (is_digit(c)) {
          state = State::kFraction;
          continue;
        }
        return stop(state, p, false);
      case State::kFraction:
        p = add_digits(p, last, true);
        if (p == last) break;
        if (*p == 'e' || *p == 'E') {
          state = State::kExponentMark;
          ++p;
          continue;
        }
        return stop(state, p, true);
      case State::kExponentMark:
        if (c == '+' || c == '-') {
          exponent_negative_ = c == '-';
          state = State::kExponentSign;
          ++p;
          continue;
        }
        [[fallthrough]];
      case State::kExponentSign:
        if (!is_digit(c)) return stop(state, p, false);
        state = State::kExponent;
        [[fallthrough]];
      case State::kExponent:
        for (; p != last && is_digit(*p); ++p) {
          explicit_exponent_ = explicit_exponent_ * 10 + (*p - '0');
          if (explicit_exponent_ > kExponentLimit) {
            explicit_exponent_ = kExponentLimit;
          }
        }
        if (p == last) break;
        return stop(state, p, true);
    }
  }
  state_ = state;
  return p;
}

const char* DelayScanner::stop(State state, const char* p, bool number) {
  state_ = state;
  if (number) {
    end_number();
  } else {
    status_ = Status::kFailed;
  }
  return p;
}

void DelayScanner::finish() {
  if (status_ != Status::kNeedMore) return;
  switch (state_) {
    case State::kInteger:
    case State::kFraction:
    case State::kExponent:
      end_number();
      break;
    default:
      status_ = Status::kFailed;
      break;
  }
}

DelayScan scan_delay(std::string_view text) {
  DelayScanner scanner;
  const char* end = scanner.feed(text.data(), text.data() + text.size());
  scanner.finish();
  bool ok = scanner.status() == DelayScanner::Status::kDone;
  return {ok, ok ? scanner.value() : 0.0f, ok ? scanner.value_bits() : 0,
          static_cast<size_t>(end - text.data())};
}

}  // namespace songentry
