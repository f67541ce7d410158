#include "dialogue/console_stream.h"

#include <gtest/gtest.h>

#include "base/messages.h"
#include "support/fake_system.h"

namespace songentry {
namespace {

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

// Held prompts go out in their place among the others, one write per
// flush, however many there are and whatever came before or after them in
// earlier flushes.
TEST(ConsoleStream, WritesHeldPromptsInOrderInOneWritePerFlush) {
  const std::string note = "\nEnter letter: \nEnter delay: \n?? ";
  const std::string other = "<other>";
  const std::string long_prompt(3000, 'p');
  struct Step {
    std::string prompt;  // given before the copies
    const std::string* held;
    size_t count;
    std::string after;  // given after them
  };
  // Each flush is the steps of one inner list.
  const std::vector<std::vector<Step>> flushes = {
      {{"", &note, 1, ""}},
      {{"A", &note, 5000, "B"}},
      // The copies that "B" and these were copied over are put back.
      {{"", &note, 3, std::string(500, 'b')}, {"", &note, 7000, ""}},
      {{"\nEnter another? ", &note, 2, ""}, {"", &note, 3, "C"}},
      {{"", &other, 4, ""}, {"", &note, 2, "D"}},
      {{long_prompt, &note, 3, ""}},
      {{"", &note, 0, "E"}},
  };
  std::vector<std::string> log;
  FakeConsole console({}, &log);
  ConsoleStream stream(console, nullptr);
  std::string want;
  for (const std::vector<Step>& steps : flushes) {
    for (const Step& step : steps) {
      stream.prompt(step.prompt);
      stream.hold_prompts(*step.held, step.count);
      stream.prompt(step.after);
      want += step.prompt;
      for (size_t i = 0; i < step.count; ++i) want += *step.held;
      want += step.after;
    }
    ASSERT_TRUE(stream.flush());
  }
  EXPECT_EQ(log.size(), flushes.size());
  EXPECT_TRUE(console.output == want);  // not printed: megabytes
  EXPECT_EQ(console.output.size(), want.size());
}

TEST(ConsoleStream, ReportsAFailedWriteOfHeldPrompts) {
  std::vector<std::string> log;
  FakeConsole console({}, &log);
  console.write_fails = true;
  ConsoleStream stream(console, nullptr);
  stream.prompt("A");
  stream.hold_prompts("xy", 100);
  EXPECT_FALSE(stream.flush());
  EXPECT_EQ(stream.error(), "cannot write standard output: Broken pipe");
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace songentry
