// Decimals whose binary32 rounding was worked out by hand, each with its
// bits: ties and near-ties, the subnormal and overflow edges, signs and
// zeros. The conversion's tests and the delay fuzzer's reference both have
// to agree with them.
#ifndef SONGENTRY_TESTS_HAND_WORKED_ROUNDINGS_H_
#define SONGENTRY_TESTS_HAND_WORKED_ROUNDINGS_H_

#include <cstdint>

namespace songentry {

struct HandWorkedRounding {
  const char* text;
  uint32_t bits;
};

inline constexpr HandWorkedRounding kHandWorkedRoundings[] = {
    // Halfway between 1 and 1 + 2^-23, and just either side of it.
    {"1.000000059604644775390625", 0x3F800000},
    {"1.000000059604644775390624", 0x3F800000},
    {"1.000000059604644775390626", 0x3F800001},
    // Halfway between 1 + 2^-23 and 1 + 2^-22: to the even one, upward.
    {"1.000000178813934326171875", 0x3F800002},
    // Halfway cases that the double fast path must not round twice.
    {"16777217", 0x4B800000},
    {"16777219", 0x4B800002},
    {"16777217.000000001", 0x4B800001},
    {"33554434", 0x4C000000},
    {"33554435", 0x4C000001},
    // Short decimals whose nearest double is a binary32 midpoint that
    // they are not: rounding through that double would go wrong.
    {"1.0000000596046448", 0x3F800001},
    {"0.5000000298023224", 0x3F000001},
    {"1.0000001788139343", 0x3F800001},
    {"1.00000005960464477539062500000000001", 0x3F800001},
    // Subnormals: the least one, the largest one, the least normal.
    {"1e-45", 0x00000001},
    {"1.401298464324817e-45", 0x00000001},
    {"1.1754942e-38", 0x007FFFFF},
    {"1.17549435e-38", 0x00800000},
    // Half the least subnormal (2^-150) is a tie with zero, to even;
    // anything more rounds up to it.
    {"7.00649232162408535461864791644958065640130970938257885878534141944"
     "895541342930300743319094181060791015625e-46",
     0x00000000},
    {"7.00649232162408535461864791644958065640130970938257885878534141944"
     "895541342930300743319094181060791015625001e-46",
     0x00000001},
    {"-7.0064923216240854e-46", 0x80000001},
    // Three halves of the least subnormal: a tie, to even (2).
    {"2.101947696487225606385594374934874196920392912814773657635602425834"
     "686624028790902229957282543182373046875e-45",
     0x00000002},
    // The top of the range.
    {"3.4028234663852886e38", 0x7F7FFFFF},
    {"3.40282356779733661637539395458142568447e38", 0x7F7FFFFF},
    {"3.40282356779733661637539395458142568448e38", 0x7F7FFFFF},
    {"-3.5e38", 0xFF7FFFFF},
    {"1e38", 0x7E967699},
    {"0.1", 0x3DCCCCCD},
    {"3.14159265358979323846", 0x40490FDB},
    // Plain values, and both signs of the range's ends.
    {"0.5", 0x3F000000},
    {"8.625", 0x410A0000},
    {"1", 0x3F800000},
    {"1.4e-45", 0x00000001},
    {"7e-46", 0x00000000},
    {"7.1e-46", 0x00000001},
    {"-7.1e-46", 0x80000001},
    {"-0", 0x80000000},
    {"1e-50", 0x00000000},
    {"-1e-50", 0x80000000},
    {"0e999999999999999999999", 0x00000000},
    {"3.4028235e38", 0x7F7FFFFF},
    {"1e39", 0x7F7FFFFF},
    {"-1e39", 0xFF7FFFFF},
    {"1e999999999999999999999", 0x7F7FFFFF},
    // FLT_MAX + half an ulp would round to infinity; just below it does
    // not, and both give the largest finite value.
    {"340282356779733661637539395458142568448", 0x7F7FFFFF},
    {"340282356779733661637539395458142568447", 0x7F7FFFFF},
};

}  // namespace songentry

#endif  // SONGENTRY_TESTS_HAND_WORKED_ROUNDINGS_H_
