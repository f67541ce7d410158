// The cache's answers on texts either side of the limits of its own
// whole-number reader must be the delay scanner's, whether the text is read
// or found again.
#include "number/delay_cache.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "number/delay_scanner.h"
#include "support/bits.h"
#include "support/hand_worked_roundings.h"

namespace songentry {
namespace {

TEST(DelayCache, TakesWhatTheScannerReadsAsOneNumberWithItsValue) {
  const char* const texts[] = {
      // Short texts, found from their first word.
      "0.5", "+1.5", "-0", ".5", "5.", "1e1", "12345678",
      // Zeros before the first significant digit count against the 19
      // digits the reader takes in one run; past them the scanner reads.
      "0.0625", "0.000000000000000001", "0.0000000000000000001",
      "00000000000000000001", "1234567890123456789", "12345678901234567891",
      "99999999999999999999", "0.123456789012345678901234",
      "0.1234567890123456789", "1.000000000000000001e-3",
      // Either side of 15 significant digits, the most kept as one number,
      // and midpoints between two binary32 values, decided by the digits.
      "999999999999999", "9999999999999999", "1000000000000000",
      "0.00999999999999999", "999999999999999999", "16777217", "0016777217",
      "8388608.5", "00008388608.50000",
      // Near a midpoint in 16 to 19 digits, above 2^53: one double product
      // cannot settle them, and the scanner decides.
      "1.0000000596046448", "1.000000059604644775", "1.000000059604644776",
      "5000000298023223876e-19", "16777217.00000000",
      // One above the midpoint 2^60 + 2^36, which is the nearest double.
      "1152921573326323713",
      // Exponents of four digits and of five, and powers of ten beyond those
      // the reader multiplies by, either side of the least subnormal, the
      // largest value and beyond.
      "1e9999", "1e-9999", "1e+0038", "1e00038", "3.5e-45", "1e38", "1e39",
      "1e-60", "1e-61", "7e-46", "7.1e-46", "3.4028235e38", "3.4028236e38",
      "-1e-61", "0e-61", "-0.0",
      // Not numbers, or more than one.
      "1e", "1e+", "e5", ".", "-", "+", "0x10", "1.2.3", "1e5e5", "--1", "1-",
      "12345678901234567890123y"};
  DelayCache cache;
  for (const std::string text : texts) {
    SCOPED_TRACE(text);
    const DelayScan scan = scan_delay(text);
    const bool number = scan.ok && scan.consumed == text.size();
    // The cache reads 24 bytes at the text and 8 at its end.
    const std::string buffer = text + std::string(32, ' ');
    for (int pass = 0; pass < 2; ++pass) {
      uint32_t bits = 0;
      EXPECT_EQ(cache.find(buffer.data(), buffer.data() + text.size(), &bits),
                number);
      if (number) {
        EXPECT_EQ(bits, scan.bits);
      }
    }
  }
}

// Delays of up to 19 digits are read by the cache's own reader: it must
// round as the scanner does, on random decimals at every scale and on
// the hardest ones, written from the midpoints between binary32 values.
TEST(DelayCache, RoundsAsTheScannerDoes) {
  std::vector<std::string> texts;
  std::mt19937_64 random(20261224);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 100'000; ++i) {
    std::string text = pick(0, 1) ? "-" : "";
    const int digits = pick(1, 19);
    const int point = pick(-1, digits);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + pick(0, 9));
    }
    if (pick(0, 1)) text += "e" + std::to_string(pick(-70, 45));
    texts.push_back(text);
  }
  for (int i = 0; i < 20'000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(random()) & 0x7F7FFFFE;
    const float low = std::bit_cast<float>(bits);
    const double midpoint =
        (static_cast<double>(low) + std::nextafter(low, INFINITY)) / 2;
    for (const char* format : {"%.17g", "%.19g", "%.9g", "%.16e"}) {
      char text[64];
      std::snprintf(text, sizeof text, format, midpoint);
      texts.emplace_back(text);
    }
  }
  for (const HandWorkedRounding& rounding : kHandWorkedRoundings) {
    texts.emplace_back(rounding.text);
  }
  DelayCache cache;
  for (const std::string& text : texts) {
    const DelayScan scan = scan_delay(text);
    ASSERT_TRUE(scan.ok && scan.consumed == text.size()) << text;
    const std::string buffer = text + std::string(32, ' ');
    uint32_t bits = 0;
    ASSERT_TRUE(cache.find(buffer.data(), buffer.data() + text.size(), &bits))
        << text;
    ASSERT_EQ(hex32(bits), hex32(scan.bits)) << text;
  }
}

// Longer texts, most of them new, make the cache stop looking them up for a
// while; the answers must stay the scanner's through every phase: while it
// looks up, while it only reads, and once a few recurring texts turn the
// look-ups on again. Texts that are not one number stay refused throughout.
TEST(DelayCache, AnswersAsTheScannerWhenLongTextsAreMostlyNew) {
  std::mt19937_64 random(20270102);
  auto long_text = [&] {
    std::string text = "1.";
    for (int d = 0; d < 40; ++d) {
      text += static_cast<char>('0' + random() % 10);
    }
    return text + "e" + std::to_string(static_cast<int>(random() % 60) - 30);
  };
  std::vector<std::string> recurring;
  for (int i = 0; i < 8; ++i) recurring.push_back(long_text());
  DelayCache cache;
  for (int i = 0; i < 200'000; ++i) {
    // New texts only, then new and recurring ones, then mostly recurring.
    const int phase = i / 50'000;
    const bool again =
        phase >= 1 && random() % 4 < static_cast<unsigned>(phase);
    std::string text =
        again ? recurring[random() % recurring.size()] : long_text();
    if (i % 997 == 0) text += "x";  // not a number
    const DelayScan scan = scan_delay(text);
    const bool number = scan.ok && scan.consumed == text.size();
    const std::string buffer = text + std::string(32, ' ');
    uint32_t bits = 0;
    ASSERT_EQ(cache.find(buffer.data(), buffer.data() + text.size(), &bits),
              number)
        << text;
    if (number) {
      ASSERT_EQ(hex32(bits), hex32(scan.bits)) << text;
    }
  }
}

}  // namespace
}  // namespace songentry
