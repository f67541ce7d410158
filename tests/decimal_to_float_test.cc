// Rounding of decimals to binary32, through the scanner that feeds it.
#include "decimal_to_float.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bits.h"
#include "delay_scanner.h"

namespace songentry {
namespace {

uint32_t bits_for(const std::string& text) {
  DelayScan scan = scan_delay(text);
  EXPECT_TRUE(scan.ok) << text;
  EXPECT_EQ(scan.consumed, text.size()) << text;
  return scan.bits;
}

TEST(DecimalToFloat, RoundsToNearestWithTiesToEven) {
  struct Case {
    const char* text;
    uint32_t bits;
  } cases[] = {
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
  };
  for (const Case& c : cases) {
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

// Either side of the limits of the shortcuts that round with one exact
// operation: 2^24 for a float significand, 10^10 for a float power of ten,
// 2^53 for an integer in a double, 15 digits for either.
TEST(DecimalToFloat, RoundsAtTheEdgesOfTheExactShortcuts) {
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
