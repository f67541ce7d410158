// A slow, exact rounding of a decimal number to binary32, and a plain
// reading of the number grammar, written apart from the scanner's own so
// that the fuzzers can hold one against the other.
#ifndef SONGENTRY_FUZZ_REFERENCE_FLOAT_H_
#define SONGENTRY_FUZZ_REFERENCE_FLOAT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace songentry_fuzz {

// `number` is the whole text of one number in the delay grammar:
// [sign] (digit+ ["." digit*] | "." digit+) [("e"|"E") [sign] digit+].
// Returns the bits of the binary32 nearest to its exact value, ties to even,
// subnormals included. A result of zero keeps the sign; a value whose
// rounding would be infinite gives 0x7F7FFFFF with the sign.
//
// The work grows with the number of digits (its denominator can be 10 to the
// power of the digit count), so callers keep `number` to a few KiB.
uint32_t reference_float_bits(std::string_view number);

// Where a scan of `text` must stop, read straight off the grammar:
//   [sign] (digit+ ["." digit*] | "." digit+) [("e"|"E") [sign] digit+]
// The scan takes bytes while they can still begin or continue a number and
// stops at the first that cannot. It has a number if it stopped after a
// digit of the mantissa or of the exponent; a mark left without exponent
// digits, or no mantissa digit at all, is not a number.
struct GrammarMatch {
  bool is_number;
  size_t stop;
};
GrammarMatch match_number(std::string_view text);

}  // namespace songentry_fuzz

#endif  // SONGENTRY_FUZZ_REFERENCE_FLOAT_H_
