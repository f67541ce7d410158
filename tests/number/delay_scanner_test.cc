#include "number/delay_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bits.h"

namespace songentry {
namespace {

struct Accepted {
  std::string text;
  uint32_t bits;
  size_t consumed;
};

const Accepted kAccepted[] = {
    {"0", 0x00000000, 1},
    {"0.5", 0x3F000000, 3},
    {"5.", 0x40A00000, 2},
    {".25", 0x3E800000, 3},
    {"-2", 0xC0000000, 2},
    {"+3", 0x40400000, 2},
    {"1e2", 0x42C80000, 3},
    {"1E+2", 0x42C80000, 4},
    {"8.625", 0x410A0000, 5},
    {"00000.5000", 0x3F000000, 10},
    {"-0", 0x80000000, 2},
    {"-0.0e7", 0x80000000, 6},
    {"1e-2", 0x3C23D70A, 4},
    // What follows the number stays in the input.
    {"2.5x", 0x40200000, 3},
    {"0x10", 0x00000000, 1},
    {"7 8", 0x40E00000, 1},
    {"1.5.5", 0x3FC00000, 3},
    {"3e4e5", 0x46EA6000, 3},
    {"2-1", 0x40000000, 1},
    {"+.5", 0x3F000000, 3},
    {"-.0", 0x80000000, 3},
    {"5.e1", 0x42480000, 4},
    {"0.000000000000001234", 0x26B1D690, 20},
    {"123456789012345.5", 0x56E0910C, 17},
    {"1e0009", 0x4E6E6B28, 6},
    {"1e00009", 0x4E6E6B28, 7},
    // Beyond the range: the largest finite value, with the sign.
    {"1e39", 0x7F7FFFFF, 4},
    {"-1e39", 0xFF7FFFFF, 5},
    {"3.4028235e38", 0x7F7FFFFF, 12},
    {"340282356779733661637539395458142568447", 0x7F7FFFFF, 39},
    {"340282356779733661637539395458142568448", 0x7F7FFFFF, 39},
    {"1e99999999999999999999999999", 0x7F7FFFFF, 28},
    // Under the range: zero, with the sign.
    {"1e-50", 0x00000000, 5},
    {"-1e-50", 0x80000000, 6},
    {"-1e-99999999999999999999999999", 0x80000000, 30},
    {"0e99999999999999999999999999", 0x00000000, 28},
};

TEST(DelayScanner, AcceptsTheLongestNumber) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE("input \"" + c.text + "\"");
    DelayScan scan = scan_delay(c.text);
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(hex32(scan.bits), hex32(c.bits));
    EXPECT_EQ(hex32(bits_of(scan.value)), hex32(c.bits));
    EXPECT_EQ(scan.consumed, c.consumed);
  }
}

TEST(DelayScanner, ReadsTheSameFedOneByteAtATime) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE("input \"" + c.text + "\"");
    DelayScanner scanner;
    size_t consumed = 0;
    for (char byte : c.text) {
      const char* end = scanner.feed(&byte, &byte + 1);
      consumed += static_cast<size_t>(end - &byte);
      if (scanner.status() != DelayScanner::Status::kNeedMore) break;
    }
    scanner.finish();
    ASSERT_EQ(scanner.status(), DelayScanner::Status::kDone);
    EXPECT_EQ(hex32(scanner.value_bits()), hex32(c.bits));
    EXPECT_EQ(consumed, c.consumed);
  }
}

// With the byte after the number in the same buffer, as most delays come.
TEST(DelayScanner, ReadsTheSameWithTheNextByteBuffered) {
  for (const Accepted& c : kAccepted) {
    for (const char* next : {" ", "\n", "x", ","}) {
      const std::string text = c.text + next;
      SCOPED_TRACE("input \"" + text + "\"");
      DelayScanner scanner;
      const char* end = scanner.feed(text.data(), text.data() + text.size());
      ASSERT_EQ(scanner.status(), DelayScanner::Status::kDone);
      EXPECT_EQ(hex32(scanner.value_bits()), hex32(c.bits));
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.consumed);
    }
  }
}

struct Rejected {
  std::string text;
  size_t stopped_at;
};

TEST(DelayScanner, RejectsWhatIsNotANumber) {
  const Rejected kRejected[] = {
      {"", 0},    {"abc", 0},  {"-", 1},   {".", 1},    {"+.", 2},  {"-.e1", 2},
      {".e1", 1}, {"e5", 0},   {"1e", 2},  {"1E", 2},   {"1e+", 3}, {"1e-x", 3},
      {"1ex", 2}, {"2.5e", 4}, {"inf", 0}, {"-inf", 1}, {"nan", 0}, {"+-1", 1},
      {" 1", 0},  {"\n1", 0},  {"--1", 1},
  };
  for (const Rejected& c : kRejected) {
    SCOPED_TRACE("input \"" + c.text + "\"");
    DelayScan scan = scan_delay(c.text);
    EXPECT_FALSE(scan.ok);
    EXPECT_EQ(scan.consumed, c.stopped_at);
  }
}

// Numbers far longer than any buffer: only the digits that can affect the
// rounding are kept, and the decimal exponent is counted wide.
TEST(DelayScanner, RoundsLongNumbersCorrectly) {
  const std::string kMillionZeros(1'000'000, '0');
  struct Long {
    std::string text;
    uint32_t bits;
  } cases[] = {
      // 1 + 2^-24 is halfway between 1 and the next float: a tie, to even,
      // unless any later digit is non-zero.
      {"1.000000059604644775390625" + kMillionZeros, 0x3F800000},
      {"1.000000059604644775390625" + kMillionZeros + "1", 0x3F800001},
      {"1.000000059604644775390624" + std::string(1000, '9'), 0x3F800000},
      {"0." + kMillionZeros + "1e1000001", 0x3F800000},
      {"0." + kMillionZeros + "1", 0x00000000},
      {"1" + kMillionZeros + "e-1000000", 0x3F800000},
      {"1" + kMillionZeros, 0x7F7FFFFF},
      {"-" + kMillionZeros + "8.625", 0xC10A0000},
  };
  for (const Long& c : cases) {
    SCOPED_TRACE("input of " + std::to_string(c.text.size()) + " bytes");
    DelayScan scan = scan_delay(c.text);
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(hex32(scan.bits), hex32(c.bits));
    EXPECT_EQ(scan.consumed, c.text.size());
    // In pieces, so that the limits on digits kept fall inside a piece.
    for (size_t piece : {7, 13, 4096}) {
      DelayScanner scanner;
      const char* p = c.text.data();
      const char* end = p + c.text.size();
      while (p != end && scanner.status() == DelayScanner::Status::kNeedMore) {
        const char* piece_end = p + std::min<size_t>(piece, end - p);
        ASSERT_EQ(scanner.feed(p, piece_end), piece_end);
        p = piece_end;
      }
      scanner.finish();
      ASSERT_EQ(scanner.status(), DelayScanner::Status::kDone);
      EXPECT_EQ(hex32(scanner.value_bits()), hex32(c.bits)) << piece;
    }
  }
}

}  // namespace
}  // namespace songentry
