#include "delay_scanner.h"

#include <cstring>

namespace songentry {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void DelayScanner::add_digit(uint8_t digit, bool after_point) {
  Decimal& d = decimal_;
  if (d.digit_count == 0 && digit == 0) {
    // A leading zero: significant only in where it puts the point.
    if (after_point) --d.exponent;
    return;
  }
  if (d.digit_count < Decimal::kMaxDigits) {
    d.digits[d.digit_count++] = digit;
    if (after_point) --d.exponent;
    return;
  }
  // Beyond the digits kept: only its place and whether it is zero count.
  if (digit != 0) d.truncated = true;
  if (!after_point) ++d.exponent;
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
          add_digit(static_cast<uint8_t>(c - '0'), false);
          state_ = State::kInteger;
        } else if (c == '.') {
          state_ = State::kPoint;
        } else {
          fail();
          return p;
        }
        break;
      case State::kSign:
        if (is_digit(c)) {
          add_digit(static_cast<uint8_t>(c - '0'), false);
          state_ = State::kInteger;
        } else if (c == '.') {
          state_ = State::kPoint;
        } else {
          fail();
          return p;
        }
        break;
      case State::kInteger:
        if (is_digit(c)) {
          add_digit(static_cast<uint8_t>(c - '0'), false);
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
          add_digit(static_cast<uint8_t>(c - '0'), true);
          state_ = State::kFraction;
        } else {
          fail();
          return p;
        }
        break;
      case State::kFraction:
        if (is_digit(c)) {
          add_digit(static_cast<uint8_t>(c - '0'), true);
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
