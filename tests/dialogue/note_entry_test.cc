// A note's items read from the console stream: a letter, then a delay of
// the number grammar, across reads of any size.
#include "dialogue/note_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/console_stream.h"
#include "support/bits.h"
#include "support/fake_system.h"

namespace songentry {
namespace {

// Splits `text` into reads of `size` bytes.
std::vector<std::string> pieces(const std::string& text, size_t size) {
  std::vector<std::string> chunks;
  for (size_t i = 0; i < text.size(); i += size) {
    chunks.push_back(text.substr(i, size));
  }
  return chunks;
}

TEST(NoteReader, ReadsItemsAcrossReadsOfAnySize) {
  const std::string input = "\n\n  C\t12345.678e-2\n\n\ny\r\n.5";
  for (size_t size : {1, 2, 3, 7, 1000}) {
    SCOPED_TRACE("reads of " + std::to_string(size));
    std::vector<std::string> log;
    FakeConsole console(pieces(input, size), &log);
    NoteReader reader(console, nullptr);
    ConsoleStream& stream = reader.stream();
    char c = 0;
    float delay = 0;
    ASSERT_EQ(stream.get_char(&c), Extraction::kValue);
    EXPECT_EQ(c, 'C');
    ASSERT_EQ(reader.get_delay(&delay), Extraction::kValue);
    EXPECT_EQ(hex32(bits_of(delay)), hex32(bits_of(123.45678f)));
    ASSERT_EQ(stream.get_char(&c), Extraction::kValue);
    EXPECT_EQ(c, 'y');
    ASSERT_EQ(reader.get_delay(&delay), Extraction::kValue);
    EXPECT_EQ(delay, 0.5f);
    EXPECT_EQ(stream.get_char(&c), Extraction::kEnd);
  }
}

TEST(NoteReader, ReadsANumberLongerThanItsBuffer) {
  // 0.000…01e3000001 with three million zeros is exactly 1.
  std::string zeros(3'000'000, '0');
  std::vector<std::string> log;
  FakeConsole console({"0." + zeros + "1e3000001 x"}, &log);
  NoteReader reader(console, nullptr);
  ConsoleStream& stream = reader.stream();
  float delay = 0;
  ASSERT_EQ(reader.get_delay(&delay), Extraction::kValue);
  EXPECT_EQ(delay, 1.0f);
  char c = 0;
  ASSERT_EQ(stream.get_char(&c), Extraction::kValue);
  EXPECT_EQ(c, 'x');
}

TEST(NoteReader, ShowsTheStartOfARejectedItemEscaped) {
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
    NoteReader reader(console, nullptr);
    float delay = 0;
    ASSERT_EQ(reader.get_delay(&delay), Extraction::kMalformed) << c.input;
    EXPECT_EQ(reader.found(), c.found);
  }
}

}  // namespace
}  // namespace songentry
