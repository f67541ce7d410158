// The eight-at-once byte tests against the one-byte tests they stand for.
#include "number/byte_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "base/blank.h"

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

// Every byte value at every place of the 64, among neighbours that are
// blanks, and among neighbours that are not.
TEST(ByteLanes, BlankBitsOfSixtyFourBytes) {
  for (const char neighbour : {' ', 'x', '\0', '\x89'}) {
    for (int place = 0; place < kBlankBitsWidth; ++place) {
      for (int value = 0; value < 256; ++value) {
        char bytes[kBlankBitsWidth];
        std::memset(bytes, neighbour, sizeof bytes);
        bytes[place] = static_cast<char>(value);
        uint64_t expected = 0;
        for (int i = 0; i < kBlankBitsWidth; ++i) {
          if (is_blank(bytes[i])) expected |= uint64_t{1} << i;
        }
        ASSERT_EQ(blank_bits(bytes), expected)
            << "byte " << value << " at " << place << " among "
            << static_cast<int>(neighbour);
      }
    }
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
