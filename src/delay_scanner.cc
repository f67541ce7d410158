#include "delay_scanner.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "byte_lanes.h"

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
  static constexpr uint64_t kPowersOfTen[] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  uint64_t value = *digits;
  int n = *count;
  // A word at a time: the run of digits that begins it (as much of it as
  // there is room for), moved up to the top lanes, below zeros.
  while (last - p >= 8 && n < Decimal::kLeadingDigits) {
    const uint64_t word = load_eight(p);
    const int run = std::min(first_lane(non_digit_lanes(word)),
                             Decimal::kLeadingDigits - n);
    if (run == 0) break;
    value = value * kPowersOfTen[run] +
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

// Reads the exponent after an 'e' at p: a sign and one to four digits, and
// then a byte before `last`. Returns past it, or nullptr for anything else:
// no digit ("1e", "1e+" are not numbers), more digits, or the buffer's end,
// after which the exponent may go on.
const char* short_exponent(const char* p, const char* last, int64_t* exponent) {
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  int64_t value = 0;
  for (; p != last && is_digit(*p) && p - digits < 4; ++p) {
    value = value * 10 + (*p - '0');
  }
  if (p == digits || p == last || is_digit(*p)) return nullptr;
  *exponent = negative ? -value : value;
  return p;
}

}  // namespace

const char* scan_common_exponent(const char* mark, const char* last,
                                 uint32_t value, int64_t exponent,
                                 uint32_t sign, uint32_t* bits) {
  int64_t explicit_exponent = 0;
  const char* after = short_exponent(mark + 1, last, &explicit_exponent);
  if (after == nullptr) return nullptr;
  exponent += explicit_exponent;
  if (!float_shortcut_bits(value, exponent, bits)) {
    // Rare: a delay such as 5e-12.
    Decimal decimal;
    for (uint32_t rest = value; rest != 0; rest /= 10) ++decimal.digit_count;
    decimal.leading = value;
    decimal.exponent = exponent;
    *bits = decimal_to_float_bits(decimal);
  }
  *bits |= sign;
  return after;
}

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

// Most delays are short and arrive whole: a sign, a few digits and a point,
// perhaps a short exponent, and then a blank. This reads such a number in
// one pass, without the state machine, and ends the scan. A number with more
// significant digits than `leading` holds, or whose digits run to the end
// of the buffer, is handed to the state machine where this pass stopped,
// with what it has read recorded as the state machine would have. Anything
// else (a long exponent, no number at all) goes to the state machine from
// the start: this pass then returns `first` and has recorded nothing.
const char* DelayScanner::scan_short(const char* first, const char* last) {
  const char* p = first;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const char* mantissa = p;
  // Leading zeros of the integer part are not significant.
  p = skip_zeros(p, last);
  uint64_t digits = 0;
  int count = 0;  // significant digits, the first not zero, in `digits`
  const auto hand_over = [&](State state, int64_t exponent) {
    decimal_.negative = negative;
    decimal_.digit_count = count;
    decimal_.leading = digits;
    decimal_.exponent = exponent;
    state_ = state;
    return p;
  };
  p = short_digits(p, last, &digits, &count);
  const bool integer_digit = p != mantissa;
  if (p == last || is_digit(*p)) {
    return integer_digit ? hand_over(State::kInteger, 0) : first;
  }
  int64_t exponent = 0;
  if (*p == '.') {
    const char* fraction = ++p;
    // Zeros after the point and before any significant digit only place it.
    if (count == 0) p = skip_zeros(p, last);
    p = short_digits(p, last, &digits, &count);
    exponent = -(p - fraction);
    if (!integer_digit && p == fraction) return first;
    if (p == last || is_digit(*p)) return hand_over(State::kFraction, exponent);
  } else if (!integer_digit) {
    return first;
  }
  if (*p == 'e' || *p == 'E') {
    int64_t explicit_exponent = 0;
    p = short_exponent(p + 1, last, &explicit_exponent);
    if (p == nullptr) return first;
    exponent += explicit_exponent;
  }
  decimal_.negative = negative;
  decimal_.digit_count = count;
  decimal_.leading = digits;
  decimal_.exponent = exponent;
  bits_ = decimal_to_float_bits(decimal_);
  status_ = Status::kDone;
  return p;
}

void DelayScanner::end_number() {
  decimal_.exponent +=
      exponent_negative_ ? -explicit_exponent_ : explicit_exponent_;
  bits_ = decimal_to_float_bits(decimal_);
  status_ = Status::kDone;
}

const char* DelayScanner::feed(const char* first, const char* last) {
  if (status_ == Status::kNeedMore && state_ == State::kStart &&
      last - first >= kCommonDelayWindow) {
    const char* end = scan_common_delay(first, last, &bits_);
    if (end != nullptr) {
      status_ = Status::kDone;
      return end;
    }
  }
  return feed_uncommon(first, last);
}

// The whole state machine in one loop; each case is short.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
const char* DelayScanner::feed_uncommon(const char* first, const char* last) {
  if (status_ != Status::kNeedMore) return first;
  const char* p = first;
  if (state_ == State::kStart && p != last) {
    p = scan_short(p, last);
    if (status_ != Status::kNeedMore) return p;
  }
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
