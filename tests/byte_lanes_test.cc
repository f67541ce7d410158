// The eight-at-once byte tests against the one-byte tests they stand for.
#include "byte_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "blank.h"

namespace songentry {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Every byte value in every lane, among neighbours that would show a carry
// or a borrow crossing into them: 0x00, 0x7F, 0x80 and 0xFF, and a blank
// and a digit.
TEST(ByteLanes, EachLaneIsTestedApartForEveryByte) {
  const unsigned char kNeighbours[] = {0x00, 0x7F, 0x80, 0xFF, ' ', '9'};
  for (unsigned char neighbour : kNeighbours) {
    for (int lane = 0; lane < 8; ++lane) {
      for (int value = 0; value < 256; ++value) {
        std::array<unsigned char, 8> bytes;
        bytes.fill(neighbour);
        bytes[lane] = static_cast<unsigned char>(value);
        const uint64_t word =
            load_eight(reinterpret_cast<const char*>(bytes.data()));
        for (int i = 0; i < 8; ++i) {
          const uint64_t bit = uint64_t{0x80} << (8 * i);
          const auto c = bytes[i];
          SCOPED_TRACE(testing::Message()
                       << "lane " << i << " byte " << static_cast<int>(c));
          EXPECT_EQ((non_digit_lanes(word) & bit) != 0, !is_digit(c));
          EXPECT_EQ((blank_lanes(word) & bit) != 0,
                    is_blank(static_cast<char>(c)));
          EXPECT_EQ((zero_lanes(word) & bit) != 0, c == 0);
          EXPECT_EQ((lanes_at_least(word, 0x21) & bit) != 0, c >= 0x21);
        }
      }
    }
  }
}

TEST(ByteLanes, FirstNonBlankOfSixteenBytes) {
  struct Case {
    const char* bytes;  // padded with 'x' to sixteen
    int expected;
  } cases[] = {
      {"x", 0},
      {" x", 1},
      {"\t\n\v\f\r x", 6},
      {"\r\n\r\n\r\n\r\nx", 8},    // past the first word
      {"               \tx", 16},  // none in the sixteen
      {"  \x08", 2},               // below the tab
      {" \x0E", 1},                // above the carriage return
      {" \x1F", 1},                // just below the space
      {" !", 1},                   // just above it
      {"\xA0", 0},                 // no byte with the high bit is blank
      {"\x89", 0},                 // 0x80 + tab
  };
  for (const Case& c : cases) {
    char bytes[24];
    std::memset(bytes, 'x', sizeof bytes);
    std::memcpy(bytes, c.bytes, std::strlen(c.bytes));
    EXPECT_EQ(first_non_blank(bytes), c.expected) << '"' << c.bytes << '"';
  }
}

TEST(ByteLanes, DigitValues) {
  EXPECT_EQ(eight_digit_value(0), 0u);
  // The lowest lane is the most significant digit.
  EXPECT_EQ(eight_digit_value(0x0807060504030201), 12345678u);
  EXPECT_EQ(eight_digit_value(0x0909090909090909), 99999999u);
  EXPECT_EQ(eight_digit_value(uint64_t{5} << 56), 5u);
}

}  // namespace
}  // namespace songentry
