// Rounding of decimals to binary32, through the scanner that feeds it.
#include "number/decimal_to_float.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "number/delay_scanner.h"
#include "support/bits.h"
#include "support/hand_worked_roundings.h"

namespace songentry {
namespace {

uint32_t bits_for(const std::string& text) {
  DelayScan scan = scan_delay(text);
  EXPECT_TRUE(scan.ok) << text;
  EXPECT_EQ(scan.consumed, text.size()) << text;
  return scan.bits;
}

TEST(DecimalToFloat, RoundsToNearestWithTiesToEven) {
  for (const HandWorkedRounding& c : kHandWorkedRoundings) {
    EXPECT_EQ(hex32(bits_for(c.text)), hex32(c.bits)) << c.text;
  }
}

// The bits of `text` read as a delay with a blank after it in the same
// buffer, as the console hands most delays to the scanner.
uint32_t bits_followed_by_blank(const std::string& text) {
  const std::string buffer = text + " ";
  DelayScanner scanner;
  const char* end = scanner.feed(buffer.data(), buffer.data() + buffer.size());
  EXPECT_EQ(scanner.status(), DelayScanner::Status::kDone) << text;
  EXPECT_EQ(end, buffer.data() + text.size()) << text;
  return scanner.value_bits();
}

// Either side of the limits of exact arithmetic, where a float or double
// operation on the digits would stop rounding correctly alone: 2^24 for a
// float significand, 10^10 for a float power of ten, 2^53 for an integer in
// a double, and 15 digits, those kept as one number.
TEST(DecimalToFloat, RoundsAtTheLimitsOfExactArithmetic) {
  struct Case {
    const char* text;
    uint32_t bits;
  } cases[] = {
      {"16777216", 0x4B800000},
      {"16777219e0", 0x4B800002},
      {"16777217e1", 0x4D200001},
      {"16777217e-1", 0x49CCCCCE},
      {"1677721.7", 0x49CCCCCE},
      {"16777216e-10", 0x3ADBE6FF},
      {"16777217e-10", 0x3ADBE700},
      {"16777215e-11", 0x392FEBFE},
      {"16777216e10", 0x5C1502F9},
      {"16777217e10", 0x5C1502FA},
      {"3e10", 0x50DF8476},
      {"3e-10", 0x2FA4ED3F},
      {"3e-11", 0x2E03F0FF},
      {"900719925474099e1", 0x5A000000},
      {"900719925474100e1", 0x5A000000},
      {"90071992547409.9e2", 0x5A000000},
      {"9007199254740993", 0x5A000000},
      {"4503599627370497e1", 0x5B200000},
      {"999999999999999", 0x58635FA9},
      {"999999999999999e1", 0x5A0E1BCA},
      {"1e15", 0x58635FA9},
      {"-1.5e-45", 0x80000001},
      {"0.000000000000000000000000000000000000000000001", 0x00000001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex32(bits_for(c.text)), hex32(c.bits)) << c.text;
    EXPECT_EQ(hex32(bits_followed_by_blank(c.text)), hex32(c.bits)) << c.text;
  }
}

// Decimals that the double bounds leave between two neighbours, decided by
// comparing their digits with those of the midpoint between the two: ties
// either way, a unit either side in the last place, digits past the
// midpoint's, past the 120 kept, or too few. The bits were worked out with
// exact rational arithmetic.
TEST(DecimalToFloat, DecidesNearMidpointsByTheirDigits) {
  const std::string kSubnormalTie =  // 5 × 2^-150
      "3.5032461608120426773093239582247903282006548546912894293926"
      "70709724477706714651503716595470905303955078125";
  const std::string kOneTie = "1.000000059604644775390625";  // 1 + 2^-24
  struct Case {
    std::string text;
    uint32_t bits;
  } cases[] = {
      // Integer midpoints: the largest, of 39 digits, a unit either side,
      // and it with a non-zero digit after the point; then one whose even
      // neighbour starts a binade, written with trailing zeros.
      {"340282336497324057985868971510891282432", 0x7F7FFFFE},
      {"340282336497324057985868971510891282433", 0x7F7FFFFF},
      {"340282336497324057985868971510891282431", 0x7F7FFFFE},
      {"340282336497324057985868971510891282432.00000000000000000000001",
       0x7F7FFFFF},
      {"6.7108862000000000000000e7", 0x4C800000},
      {"6.7108861999999999999999e7", 0x4C7FFFFF},
      // Midpoints with a fraction, above 1 and just below it.
      {"8388608.5", 0x4B000000},
      {"8388609.5", 0x4B000002},
      {"8388609.4999999999999999999999999", 0x4B000001},
      {"-8388609.5", 0xCB000002},
      {"0.9999999701976776123046875", 0x3F800000},
      {"0.99999997019767761230468749", 0x3F7FFFFF},
      // Subnormal midpoints, of 106 and 113 digits: the second is the
      // one below the least normal value, then cut short (within a chunk
      // of the comparison and where one ends) and one unit more.
      {kSubnormalTie + "e-45", 0x00000002},
      {"-" + kSubnormalTie + "e-45", 0x80000002},
      {kSubnormalTie.substr(0, kSubnormalTie.size() - 1) + "4e-45", 0x00000002},
      {kSubnormalTie.substr(0, kSubnormalTie.size() - 1) + "6e-45", 0x00000003},
      {kSubnormalTie + std::string(200, '0') + "1e-45", 0x00000003},
      {"1.1754942807573642917278829910357665133228589927589904276829"
       "631184250030649651730385585324256680905818939208984375e-38",
       0x00800000},
      {"1.175494280757364291727882991035766513322858992758990427682963e-38",
       0x007FFFFF},
      {"1.1754942807573642917278829910357665133228589927589904276829"
       "63118e-38",
       0x007FFFFF},
      {"1.175494280757364291727882991035766513322858992758990427682964e-38",
       0x00800000},
      // A short midpoint padded to the 120 digits kept, and with a non-zero
      // digit far past them.
      {kOneTie + std::string(94, '0'), 0x3F800000},
      {kOneTie + std::string(200, '0') + "1", 0x3F800001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex32(bits_for(c.text)), hex32(c.bits)) << c.text;
  }
}

// The C library's strtof rounds correctly here (glibc); it gives infinity
// where this program keeps the largest finite value.
uint32_t reference_bits(const std::string& text) {
  float value = std::strtof(text.c_str(), nullptr);
  if (std::isinf(value)) value = std::copysign(FLT_MAX, value);
  return bits_of(value);
}

TEST(DecimalToFloat, AgreesWithTheCLibraryOnRandomDecimals) {
  std::mt19937_64 random(20261222);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 200'000; ++i) {
    std::string text = pick(0, 1) ? "-" : "";
    int digits = pick(1, pick(0, 3) == 0 ? 60 : 12);
    int point = pick(-1, digits);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + pick(0, 9));
    }
    if (pick(0, 1)) text += "e" + std::to_string(pick(-60, 45));
    ASSERT_EQ(hex32(bits_for(text)), hex32(reference_bits(text))) << text;
  }
}

// Near every binary32 midpoint, at every scale, where rounding is hardest:
// the midpoint itself and its neighbours a hair either side.
TEST(DecimalToFloat, AgreesWithTheCLibraryNearMidpoints) {
  std::mt19937 random(7);
  for (int i = 0; i < 20'000; ++i) {
    uint32_t bits = random() & 0x7F7FFFFE;
    float low;
    std::memcpy(&low, &bits, sizeof low);
    double midpoint =
        (static_cast<double>(low) + std::nextafter(low, INFINITY)) / 2;
    char text[64];
    for (const char* format : {"%.17g", "%.9g", "%.40g"}) {
      std::snprintf(text, sizeof text, format, midpoint);
      ASSERT_EQ(hex32(bits_for(text)), hex32(reference_bits(text))) << text;
    }
  }
}

// Public decimal-to-binary32 vectors, kept in tests/data/float-corpus with
// their licence; every file must be there.
TEST(DecimalToFloat, MatchesThePublicVectors) {
  const std::string kDir = FLOAT_CORPUS_DIR;
  const char* kFiles[] = {"freetype-2-7.txt", "google-wuffs.txt",
                          "lemire-fast-float.txt", "more-test-cases.txt",
                          "tencent-rapidjson.txt"};
  for (const char* name : kFiles) {
    std::ifstream in(kDir + "/" + name);
    ASSERT_TRUE(in) << "cannot read " << kDir << "/" << name;
    int lines = 0;
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() <= 64) continue;
      uint32_t want =
          static_cast<uint32_t>(std::stoul(line.substr(5, 8), nullptr, 16));
      if ((want & 0x7FFFFFFF) == 0x7F800000)
        want = (want & 0x80000000) | kFloatMaxBits;
      std::string text = line.substr(64);
      ASSERT_EQ(hex32(bits_for(text)), hex32(want)) << name << ": " << text;
      ++lines;
    }
    EXPECT_GT(lines, 0) << "no test vectors in " << name;
  }
}

}  // namespace
}  // namespace songentry
