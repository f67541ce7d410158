// Reads a delay: a decimal number in the console's own grammar.
//
//   number   = [sign] digits-and-point [exponent]
//   digits-and-point = digit+ ["." digit*] | "." digit+
//   exponent = ("e" | "E") [sign] digit+
//
// The scanner takes the longest prefix of that form. The byte that cannot
// continue it is not consumed. It fails where no digit is found (a letter, a
// lone sign or point) and where an 'e' is not followed by an exponent with a
// digit ("1e", "1e+"): such input is not a number, and no prefix of it is
// taken. There is no "inf", "nan" or hexadecimal form; "0x10" reads 0 and
// leaves "x10".
//
// The value is the binary32 nearest to the exact decimal (ties to even); a
// magnitude beyond the largest finite binary32 gives that value with the
// sign, and the scan still succeeds.
//
// The scanner is fed in pieces, so a number may span any number of input
// buffers and be of any length: it keeps only what can affect the rounding
// (see Decimal).
#ifndef SONGENTRY_DELAY_SCANNER_H_
#define SONGENTRY_DELAY_SCANNER_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "number/decimal_to_float.h"

namespace songentry {

class DelayScanner {
 public:
  enum class Status {
    kNeedMore,  // every byte fed so far belongs to the number
    kDone,      // the number ended; value() holds it
    kFailed,    // not a number
  };

  // Consumes the bytes of [first, last) that continue the number and returns
  // a pointer past them. Unless status() is then kNeedMore, the number has
  // ended at the returned byte, which it did not consume.
  const char* feed(const char* first, const char* last);
  // Tells the scanner that the input has ended.
  void finish();

  Status status() const { return status_; }
  float value() const {
    float value;
    std::memcpy(&value, &bits_, sizeof value);
    return value;
  }
  uint32_t value_bits() const { return bits_; }

 private:
  enum class State : uint8_t {
    kStart,
    kSign,
    kInteger,   // digits before any point
    kPoint,     // a point with no digit before it
    kFraction,  // a point after a digit, or digits after a point
    kExponentMark,
    kExponentSign,
    kExponent,
  };
  // Larger explicit exponents decide nothing more: 10^(10^12) overflows and
  // 10^-(10^12) underflows whatever the digits.
  static constexpr int64_t kExponentLimit = 1'000'000'000'000;

  // Adds the run of digits at p; returns where it ends.
  const char* add_digits(const char* p, const char* last, bool after_point);
  const char* add_more_digits(const char* p, const char* last, int count);
  void end_number();
  // Ends the scan at p: with the number read so far, or as not a number.
  const char* stop(State state, const char* p, bool number);

  State state_ = State::kStart;
  Status status_ = Status::kNeedMore;
  bool exponent_negative_ = false;
  int64_t explicit_exponent_ = 0;
  uint32_t bits_ = 0;
  // Not zeroed: only the digits counted in it are ever read, and clearing
  // its array for every delay would cost for nothing.
  // cppcheck-suppress uninitMemberVarPrivate
  Decimal decimal_;
};

// Scans one number at the start of `text`, all of which is available: its
// end counts as the end of the input.
struct DelayScan {
  bool ok;
  float value;
  uint32_t bits;
  size_t consumed;  // where the scanner stopped (failure or not)
};
DelayScan scan_delay(std::string_view text);

}  // namespace songentry

#endif  // SONGENTRY_DELAY_SCANNER_H_
