#include "delay_scanner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace songentry {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const char* DelayScanner::add_digits(const char* p, const char* last,
                                     bool after_point) {
  Decimal& d = decimal_;
  if (d.digit_count == 0) {
    // Leading zeros: significant only in where they put the point.
    const char* zeros = p;
    while (p != last && *p == '0') ++p;
    if (after_point) d.exponent -= p - zeros;
  }
  const char* kept = p;
  const char* room_end =
      p + std::min<ptrdiff_t>(Decimal::kMaxDigits - d.digit_count, last - p);
  // Locals: the stores into d.digits could otherwise alias them.
  int count = d.digit_count;
  uint64_t leading = d.leading;
  for (; p != room_end && is_digit(*p); ++p) {
    auto digit = static_cast<uint8_t>(*p - '0');
    if (count < Decimal::kLeadingDigits) leading = leading * 10 + digit;
    d.digits[count++] = digit;
  }
  d.digit_count = count;
  d.leading = leading;
  if (after_point) d.exponent -= p - kept;
  // Beyond the digits kept: only their places and whether they are zero.
  const char* dropped = p;
  for (; p != last && is_digit(*p); ++p) {
    if (*p != '0') d.truncated = true;
  }
  if (!after_point) d.exponent += p - dropped;
  return p;
}

void DelayScanner::end_number() {
  decimal_.exponent +=
      exponent_negative_ ? -explicit_exponent_ : explicit_exponent_;
  bits_ = decimal_to_float_bits(decimal_);
  status_ = Status::kDone;
}

const char* DelayScanner::feed(const char* first, const char* last) {
  const char* p = first;
  while (status_ == Status::kNeedMore && p != last) {
    char c = *p;
    switch (state_) {
      case State::kStart:
        if (c == '+' || c == '-') {
          decimal_.negative = c == '-';
          state_ = State::kSign;
        } else if (is_digit(c)) {
          state_ = State::kInteger;
          continue;
        } else if (c == '.') {
          state_ = State::kPoint;
        } else {
          fail();
          return p;
        }
        break;
      case State::kSign:
        if (is_digit(c)) {
          state_ = State::kInteger;
          continue;
        } else if (c == '.') {
          state_ = State::kPoint;
        } else {
          fail();
          return p;
        }
        break;
      case State::kInteger:
        if (is_digit(c)) {
          p = add_digits(p, last, false);
          continue;
        } else if (c == '.') {
          state_ = State::kFraction;
        } else if (c == 'e' || c == 'E') {
          state_ = State::kExponentMark;
        } else {
          end_number();
          return p;
        }
        break;
      case State::kPoint:
        if (is_digit(c)) {
          state_ = State::kFraction;
          continue;
        } else {
          fail();
          return p;
        }
        break;
      case State::kFraction:
        if (is_digit(c)) {
          p = add_digits(p, last, true);
          continue;
        } else if (c == 'e' || c == 'E') {
          state_ = State::kExponentMark;
        } else {
          end_number();
          return p;
        }
        break;
      case State::kExponentMark:
        if (c == '+' || c == '-') {
          exponent_negative_ = c == '-';
          state_ = State::kExponentSign;
          break;
        }
        [[fallthrough]];
      case State::kExponentSign:
        if (!is_digit(c)) {
          fail();
          return p;
        }
        state_ = State::kExponent;
        [[fallthrough]];
      case State::kExponent:
        if (!is_digit(c)) {
          end_number();
          return p;
        }
        explicit_exponent_ = explicit_exponent_ * 10 + (c - '0');
        if (explicit_exponent_ > kExponentLimit) {
          explicit_exponent_ = kExponentLimit;
        }
        break;
    }
    ++p;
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
      fail();
      break;
  }
}

float DelayScanner::value() const {
  float value;
  std::memcpy(&value, &bits_, sizeof value);
  return value;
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
