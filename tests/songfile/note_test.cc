// A note shown as text: the line songlist prints for it.
#include "songfile/note.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dialogue/console_stream.h"
#include "dialogue/note_entry.h"
#include "number/delay_scanner.h"
#include "support/bits.h"
#include "support/fake_system.h"

namespace songentry {
namespace {

// The line shownote appends, after text that must stay.
std::string shown(char letter, uint32_t delay_bits) {
  std::string text = "kept";
  Note{letter, float_of(delay_bits)}.shownote(&text);
  EXPECT_EQ(text.substr(0, 4), "kept");
  return text.substr(4);
}

TEST(ShownNote, LetterBlankShortestDelayLineFeed) {
  struct Case {
    char letter;
    uint32_t delay_bits;
    const char* line;
  } cases[] = {
      {'C', 0x3F000000, "C 0.5\n"},
      {'A', 0x410A0000, "A 8.625\n"},
      {'#', 0xC0000000, "# -2\n"},
      {'\0', 0x3F800000, "\\x00 1\n"},
      {'B', 0x7F7FFFFF, "B 3.4028235e+38\n"},
      {'D', 0x80000000, "D -0\n"},
      {'E', 0x00000000, "E 0\n"},
      {'s', 0x00000001, "s 1e-45\n"},           // least subnormal
      {'n', 0x80800000, "n -1.1754944e-38\n"},  // least normal, negated
      {'m', 0x807FFFFF, "m -1.1754942e-38\n"},  // greatest subnormal
      {'c', 0x3DCCCCCD, "c 0.1\n"},             // nearest to 0.1
      {'h', 0x42C80000, "h 100\n"},             // plain when shorter
      {'t', 0x501502F9, "t 1e+10\n"},
      {'u', 0x4B800001, "u 16777218\n"},
      {'\\', 0x3F800000, "\\\\ 1\n"},
      {'~', 0x3F800000, "~ 1\n"},
      {'\x1F', 0x3F800000, "\\x1F 1\n"},
      {'\x7F', 0x3F800000, "\\x7F 1\n"},
      {'\x80', 0x3F800000, "\\x80 1\n"},
      {'\xFF', 0xFF7FFFFF, "\\xFF -3.4028235e+38\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.letter, c.delay_bits), c.line) << hex32(c.delay_bits);
  }
}

// Every finite delay is shown within the room the line has for it, and the
// dialogue reads the text back as the same bits: songlist's output is
// songentry's input.
TEST(ShownNote, DelayReadsBackAsTheSameBits) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<uint32_t> any_bits;
  ShownDelays delays;
  auto check = [&delays](uint32_t bits) {
    const std::string text(delays.of(float_of(bits)));
    ASSERT_LE(text.size(), kMaxShownDelaySize) << text;
    DelayScan scan = scan_delay(text);
    ASSERT_TRUE(scan.ok) << text;
    EXPECT_EQ(scan.consumed, text.size()) << text;
    EXPECT_EQ(hex32(scan.bits), hex32(bits)) << text;
  };
  for (int i = 0; i < 200'000; ++i) {
    uint32_t bits = any_bits(random);
    if ((bits & 0x7F800000) == 0x7F800000) continue;  // not a delay
    check(bits);
  }
  // Nine significant digits, a sign and a two-digit negative exponent: the
  // longest forms.
  for (uint32_t bits = 0x80800000; bits < 0x80810000; ++bits) check(bits);
  for (uint32_t bits = 0x80000001; bits < 0x80010000; ++bits) check(bits);
}

// The letter and delay prompts take a shown line back as the same note.
TEST(ShownNote, PrintableLineIsInputForTheDialogue) {
  for (int letter = 0x21; letter < 0x7F; ++letter) {
    if (letter == '\\') continue;  // shown escaped
    Note note{static_cast<char>(letter), float_of(0x0A0D0A0D)};
    std::string line;
    note.shownote(&line);
    std::vector<std::string> log;
    FakeConsole console({line}, &log);
    NoteReader reader(console, nullptr);
    Note read;
    ASSERT_EQ(read.getnote(reader), NoteEntry::kWhole) << line;
    EXPECT_EQ(read.letter, note.letter);
    EXPECT_EQ(hex32(bits_of(read.delay)), hex32(bits_of(note.delay)));
  }
}

}  // namespace
}  // namespace songentry
