#include "console_stream.h"

#include <gtest/gtest.h>

#include "bits.h"
#include "fake_system.h"
#include "messages.h"

namespace songentry {
namespace {

// A backslash or double quote gets a backslash before it, and bytes outside printable ASCII become
// \x and two capital hex digits. A blank stays as it is while a tab becomes \x09. The case with a
// zero byte gives its length, since a plain literal would end at that byte.
TEST(EscapeBytes, KeepsPrintableAsciiAndEscapesTheRest) {
  struct Case {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"abc", "abc"},
      {"\x1b[31m", "\\x1B[31m"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\\\"", "\\\\\\\""},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {" \t", " \\x09"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_bytes(c.bytes), c.shown);
}

// Splits `text` into reads of `size` bytes.
std::vector<std::string> pieces(const std::string& text, size_t size) {
  // The size must be at least 1, since the loop advances by it. The last piece may be shorter: 7
  // bytes in reads of 3 give 3, 3 and 1. Empty text gives no pieces.
  std::vector<std::string> chunks;
  for (size_t i = 0; i < text.size(); i += size) {
    chunks.push_back(text.substr(i, size));
  }
  return chunks;
}

// Reads of one byte split each item and each run of blanks, while 1000 brings the whole input at
// once. The closing ".5" has no blank after it, so the end of input must complete the number
// before the next extraction reports kEnd.
TEST(ConsoleStream, ReadsItemsAcrossReadsOfAnySize) {
  const std::string input = "\n\n  C\t12345.678e-2\n\n\ny\r\n.5";
  for (size_t size : {1, 2, 3, 7, 1000}) {
    SCOPED_TRACE("reads of " + std::to_string(size));
    std::vector<std::string> log;
    FakeConsole console(pieces(input, size), &log);
    ConsoleStream stream(console, nullptr);
    char c = 0;
    float delay = 0;
    ASSERT_EQ(stream.get_char(&c), Extraction::kValue);
    EXPECT_EQ(c, 'C');
    ASSERT_EQ(stream.get_delay(&delay), Extraction::kValue);
    EXPECT_EQ(hex32(bits_of(delay)), hex32(bits_of(123.45678f)));
    ASSERT_EQ(stream.get_char(&c), Extraction::kValue);
    EXPECT_EQ(c, 'y');
    ASSERT_EQ(stream.get_delay(&delay), Extraction::kValue);
    EXPECT_EQ(delay, 0.5f);
    EXPECT_EQ(stream.get_char(&c), Extraction::kEnd);
  }
}

// The 1 stands at decimal place 3,000,001, which the exponent cancels exactly, so neither count
// may be cut short before they are combined. Reading x afterwards shows that the scan stopped at
// the blank.
TEST(ConsoleStream, ReadsANumberLongerThanItsBuffer) {
  // 0.000…01e3000001 with three million zeros is exactly 1.
  std::string zeros(3'000'000, '0');
  std::vector<std::string> log;
  FakeConsole console({"0." + zeros + "1e3000001 x"}, &log);
  ConsoleStream stream(console, nullptr);
  float delay = 0;
  ASSERT_EQ(stream.get_delay(&delay), Extraction::kValue);
  EXPECT_EQ(delay, 1.0f);
  char c = 0;
  ASSERT_EQ(stream.get_char(&c), Extraction::kValue);
  EXPECT_EQ(c, 'x');
}

// The text shown stops at a blank or at the end of input, and a long item is cut and closed with
// three dots. In the last case the fault, an exponent without digits, lies beyond the cut, and the
// start is still what is shown.
TEST(ConsoleStream, ShowsTheStartOfARejectedItemEscaped) {
  struct Case {
    std::string input;
    const char* found;
  } cases[] = {
      {"abc def", "abc"},
      {"1e+\n", "1e+"},
      {"1e", "1e"},
      {"-\x1b[2J", "-\\x1B[2J"},
      {"inf5", "inf5"},
      {std::string(100, 'z'), "zzzzzzzzzzzzzzzzzzzzzzzz..."},
      {std::string(100, '1') + "e", "111111111111111111111111..."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    FakeConsole console({c.input}, &log);
    ConsoleStream stream(console, nullptr);
    float delay = 0;
    ASSERT_EQ(stream.get_delay(&delay), Extraction::kMalformed) << c.input;
    EXPECT_EQ(stream.found(), c.found);
  }
}

}  // namespace
}  // namespace songentry
