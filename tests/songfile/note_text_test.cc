// Notes read back from text: an accept table and a reject table for each
// form, and the listing of every byte and hard delays read back exactly.
#include "songfile/note_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cfloat>
#include <string>
#include <vector>

#include "base/blank.h"
#include "programs/songlist/listing.h"
#include "support/bits.h"

namespace songentry {
namespace {

std::vector<std::string> described(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const Note& note : notes) {
    out.push_back(describe_note(note.letter, bits_of(note.delay)));
  }
  return out;
}

// Reads `text` through a NoteTextReader in pieces of `size` bytes.
bool read_in_pieces(const std::string& text, NoteTextFormat format, size_t size,
                    std::vector<Note>* notes, NoteTextError* error) {
  NoteTextReader reader(format, notes);
  for (size_t at = 0; at < text.size(); at += size) {
    if (!reader.add(std::string_view(text).substr(at, size), error)) {
      return false;
    }
  }
  return reader.finish(error);
}

// The piece sizes each case is read in: whole, and in every small size,
// so that a line, a line end or a byte order mark spans any two pieces.
std::vector<size_t> piece_sizes(const std::string& text) {
  std::vector<size_t> sizes = {std::max<size_t>(text.size(), 1)};
  for (size_t size = 1; size <= std::min<size_t>(text.size(), 16); ++size) {
    sizes.push_back(size);
  }
  return sizes;
}

struct Accepted {
  NoteTextFormat format;
  std::string text;
  std::vector<std::string> notes;  // describe_note of each
};

std::string note(char letter, uint32_t bits) {
  return describe_note(letter, bits);
}

TEST(NoteText, AcceptsEveryFormOfLetterDelayAndLine) {
  constexpr NoteTextFormat kLines = NoteTextFormat::kLines;
  constexpr NoteTextFormat kCsv = NoteTextFormat::kCsv;
  const Accepted cases[] = {
      {kLines, "", {}},
      {kLines, "C 0.5\n", {note('C', 0x3F000000)}},
      {kLines, "C 0.5", {note('C', 0x3F000000)}},  // no last line feed
      {kLines, "C\t0.5\n", {note('C', 0x3F000000)}},
      {kLines, "C \t  0.5 \t \n", {note('C', 0x3F000000)}},
      // Every blank but the line feed separates: CR LF line ends, a
      // vertical tab, a form feed.
      {kLines,
       "C 0.5\r\nD\v1\r\n\r\nE\f2 \r\n",
       {note('C', 0x3F000000), note('D', 0x3F800000), note('E', 0x40000000)}},
      // A UTF-8 byte order mark before the first line.
      {kLines,
       "\xEF\xBB\xBF"
       "C 0.5\n",
       {note('C', 0x3F000000)}},
      {kCsv, "\xEF\xBB\xBFletter,delay\r\nC,0.5\r\n", {note('C', 0x3F000000)}},
      {kLines,
       "\n\n  \t\nC 1\n\nD 2\n\n",
       {note('C', 0x3F800000), note('D', 0x40000000)}},
      {kLines, "! 1\n~ 1\n", {note('!', 0x3F800000), note('~', 0x3F800000)}},
      {kLines, "\" 1\n, 1\n", {note('"', 0x3F800000), note(',', 0x3F800000)}},
      {kLines, "\\\\ 1\n", {note('\\', 0x3F800000)}},
      {kLines,
       "\\x00 1\n\\xFF 1\n\\x7f 1\n\\x41 1\n\\x5C 1\n",
       {note('\0', 0x3F800000), note('\xFF', 0x3F800000),
        note('\x7F', 0x3F800000), note('A', 0x3F800000),
        note('\\', 0x3F800000)}},
      // songentry's grammar and rounding.
      {kLines,
       "C -0\nC 0\nC +3\nC .25\nC 5.\nC 1E+2\nC 8.625\n",
       {note('C', 0x80000000), note('C', 0x00000000), note('C', 0x40400000),
        note('C', 0x3E800000), note('C', 0x40A00000), note('C', 0x42C80000),
        note('C', 0x410A0000)}},
      {kLines,
       "C 1e-45\nC 7.1e-46\nC -7e-46\nC 1.17549435e-38\n",
       {note('C', 0x00000001), note('C', 0x00000001), note('C', 0x80000000),
        note('C', 0x00800000)}},
      {kLines,
       "C 3.4028235e+38\nC 1e39\nC -1e39\n",
       {note('C', 0x7F7FFFFF), note('C', 0x7F7FFFFF), note('C', 0xFF7FFFFF)}},
      // 2^24 + 1 is a midpoint, rounded to even; a digit far on breaks it.
      {kLines,
       "C 16777217\nC 16777217.000000000000000000001\n",
       {note('C', 0x4B800000), note('C', 0x4B800001)}},
      {kLines,
       "C nan\nC -nan\nC inf\nC -inf\n",
       {note('C', kShownNanBits), note('C', kShownNegativeNanBits),
        note('C', 0x7F800000), note('C', 0xFF800000)}},
      // CSV, as songlist --csv writes it, and as spreadsheets quote it.
      {kCsv, "", {}},
      {kCsv, "letter,delay\n", {}},
      {kCsv,
       "letter,delay\nC,0.5\n\\x1B,1\n",
       {note('C', 0x3F000000), note('\x1B', 0x3F800000)}},
      {kCsv,
       "letter,delay\n\",\",1\n\"\"\"\",2\n\\\\,-inf\n",
       {note(',', 0x3F800000), note('"', 0x40000000), note('\\', 0xFF800000)}},
      {kCsv,
       "letter,delay\r\n\"C\",1\r\n\r\n\"\\xFF\",nan\r\n",
       {note('C', 0x3F800000), note('\xFF', kShownNanBits)}},
      {kCsv, "\nletter,delay\n\nC,1", {note('C', 0x3F800000)}},
      // The longest line that may be a note.
      {kLines,
       "C " + std::string(kMaxNoteLineSize - 2, '1') + "\n",
       {note('C', 0x7F7FFFFF)}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::vector<Note> notes;
    NoteTextError error;
    ASSERT_TRUE(parse_note_text(c.text, c.format, &notes, &error))
        << error.line << ": " << error.message;
    EXPECT_EQ(described(notes), c.notes);
    for (size_t size : piece_sizes(c.text)) {
      SCOPED_TRACE("pieces of " + std::to_string(size));
      ASSERT_TRUE(read_in_pieces(c.text, c.format, size, &notes, &error))
          << error.line << ": " << error.message;
      EXPECT_EQ(described(notes), c.notes);
    }
  }
}

struct Rejected {
  NoteTextFormat format;
  std::string text;
  uint64_t line;
  std::string message;
};

TEST(NoteText, RefusesTheWholeTextAtTheFirstLineThatIsNotANote) {
  constexpr NoteTextFormat kLines = NoteTextFormat::kLines;
  constexpr NoteTextFormat kCsv = NoteTextFormat::kCsv;
  const std::string letter_forms =
      "expected a letter: a printable byte, \\\\ or \\xHH, not a blank";
  const std::string delay_forms =
      "expected a delay: a decimal number, nan, -nan, inf or -inf";
  const Rejected cases[] = {
      {kLines, "C 1\nC\n", 2,
       "found \"C\", expected a blank and a delay after the letter"},
      {kLines, "C0.5\n", 1,
       "found \"C0.5\", expected a blank after the letter"},
      {kLines, " C 1\n", 1,
       "found \" C 1\", " + letter_forms + " at the start of the line"},
      {kLines, "\x01 1\n", 1, "found \"\\x01\", " + letter_forms},
      {kLines, "\xC3\xA9 1\n", 1, "found \"\\xC3\", " + letter_forms},
      {kLines, "\\ 1\n", 1, "found \"\\\\ 1\", " + letter_forms},
      {kLines, "\\q 1\n", 1, "found \"\\\\q 1\", " + letter_forms},
      {kLines, "\\xG0 1\n", 1, "found \"\\\\xG0\", " + letter_forms},
      {kLines, "\\x2", 1, "found \"\\\\x2\", " + letter_forms},
      {kLines, "\\x20 1\n", 1,
       "found \"\\\\x20\", expected a letter that is not a blank"},
      {kLines, "\\x0a 1\n", 1,
       "found \"\\\\x0a\", expected a letter that is not a blank"},
      {kLines, "C 1\n\nC 0x10\n", 3, "found \"0x10\", " + delay_forms},
      {kLines, "C 1,5\n", 1, "found \"1,5\", " + delay_forms},
      {kLines, "C 1e\n", 1, "found \"1e\", " + delay_forms},
      {kLines, "C .\n", 1, "found \".\", " + delay_forms},
      {kLines, "C NaN\n", 1, "found \"NaN\", " + delay_forms},
      {kLines, "C +inf\n", 1, "found \"+inf\", " + delay_forms},
      {kLines, "C infinity\n", 1, "found \"infinity\", " + delay_forms},
      {kLines, "C \n", 1, "found \"\", " + delay_forms},
      {kLines, "C 1 2\n", 1,
       "found \"2\" after the delay, expected the end of the line"},
      // Only a byte order mark at the very start is skipped.
      {kLines,
       "C 1\n\xEF\xBB\xBF"
       "D 1\n",
       2, "found \"\\xEF\", " + letter_forms},
      {kLines,
       " \xEF\xBB\xBF"
       "C 1\n",
       1,
       "found \" \\xEF\\xBB\\xBFC 1\", " + letter_forms +
           " at the start of the line"},
      {kLines, "C " + std::string(100, '7') + "x\n", 1,
       "found \"" + std::string(40, '7') + "...\", " + delay_forms},
      {kCsv, "C,1\n", 1, "found \"C,1\", expected the header \"letter,delay\""},
      {kCsv, "letter,delay\nC 1\n", 2, "found \"C 1\", expected one letter"},
      {kCsv, "letter,delay\n,1\n", 2, "found \"\", " + letter_forms},
      {kCsv, "letter,delay\nC\n", 2,
       "found \"C\", expected a comma after the letter"},
      {kCsv, "letter,delay\nC, 1\n", 2, "found \" 1\", " + delay_forms},
      {kCsv, "letter,delay\n\"C,1\n", 2,
       "found \"\\\"C,1\", expected a closing double quote"},
      {kCsv, "letter,delay\n\"\"\",1\n", 2,
       "found \"\\\"\\\"\\\",1\", expected a closing double quote"},
      {kCsv, "letter,delay\n\"C\"x,1\n", 2,
       "found \"\\\"C\\\"x,1\", expected a comma after the letter"},
      {kCsv, "letter,delay\nC,1,2\n", 2, "found \"1,2\", " + delay_forms},
      // A line longer than any note, ended or not.
      {kLines, "C 1\nC " + std::string(kMaxNoteLineSize - 1, '1'), 2,
       "found \"C " + std::string(38, '1') + "...\", a line longer than " +
           std::to_string(kMaxNoteLineSize) + " bytes, which no note is"},
      {kCsv, "letter,delay\n" + std::string(kMaxNoteLineSize + 1, ',') + "\n",
       2,
       "found \"" + std::string(40, ',') + "...\", a line longer than " +
           std::to_string(kMaxNoteLineSize) + " bytes, which no note is"},
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    for (size_t size : piece_sizes(c.text)) {
      SCOPED_TRACE("pieces of " + std::to_string(size));
      std::vector<Note> notes;
      NoteTextError error;
      EXPECT_FALSE(read_in_pieces(c.text, c.format, size, &notes, &error));
      EXPECT_EQ(error.line, c.line);
      EXPECT_EQ(error.message, c.message);
      EXPECT_TRUE(notes.empty());
    }
    std::vector<Note> notes;
    NoteTextError error;
    EXPECT_FALSE(parse_note_text(c.text, c.format, &notes, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
}

// A line longer than any note is refused at its first bytes, before the
// rest of it arrives: a text without line ends is never held whole.
TEST(NoteText, ALineTooLongIsRefusedAtItsFirstBytes) {
  std::vector<Note> notes;
  NoteTextReader reader(NoteTextFormat::kLines, &notes);
  NoteTextError error;
  EXPECT_TRUE(reader.add("C 1\n", &error));
  EXPECT_TRUE(reader.add(std::string(kMaxNoteLineSize, '0'), &error));
  EXPECT_FALSE(reader.add("0", &error));
  EXPECT_EQ(error.line, 2u);
  EXPECT_TRUE(notes.empty());
}

// Into a sink each note goes as its line ends, the last one at finish();
// a sink that refuses a note stops the reading there, with no line to
// blame (error.line 0), and a bad line after notes already taken is still
// told by its number.
TEST(NoteText, NotesGoToASinkAsTheirLinesEnd) {
  std::vector<Note> taken;
  size_t refuse_at = 0;  // the count of notes at which the sink refuses
  NoteTextReader reader(NoteTextFormat::kLines, [&](const Note& note) {
    if (taken.size() + 1 == refuse_at) return false;
    taken.push_back(note);
    return true;
  });
  NoteTextError error;
  EXPECT_TRUE(reader.add("C 1\nD", &error));
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_TRUE(reader.add(" 2", &error));
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_TRUE(reader.finish(&error));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].letter, 'D');

  taken.clear();
  refuse_at = 2;
  NoteTextReader stopped(NoteTextFormat::kCsv, [&](const Note& note) {
    if (taken.size() + 1 == refuse_at) return false;
    taken.push_back(note);
    return true;
  });
  EXPECT_FALSE(stopped.add("letter,delay\nC,1\nD,2\nE,3\n", &error));
  EXPECT_EQ(error.line, 0u);
  EXPECT_EQ(taken.size(), 1u);

  taken.clear();
  refuse_at = 0;
  NoteTextReader bad(NoteTextFormat::kLines, [&](const Note& note) {
    taken.push_back(note);
    return true;
  });
  EXPECT_FALSE(bad.add("C 1\nD 2\nE x\n", &error));
  EXPECT_EQ(error.line, 3u);
  EXPECT_EQ(taken.size(), 2u);
}

// Every letter songentry can store with delays that are hard to round,
// shown as songlist shows them, reads back as the same bits: in lines and
// in CSV.
TEST(NoteText, ReadsBackEveryShownNote) {
  const uint32_t delays[] = {
      0x00000000, 0x80000000, 0x00000001,    0x80000001,
      0x007FFFFF, 0x00800000, 0x7F7FFFFF,    0xFF7FFFFF,
      0x3F800001, 0x4B7FFFFF, 0x3DCCCCCD,    0x0A0D0A0D,
      0x7F800000, 0xFF800000, kShownNanBits, kShownNegativeNanBits};
  std::vector<Note> notes;
  std::string lines;
  std::string csv = kCsvHeader;
  ShownDelays shown_delays;
  for (int byte = 0; byte < 256; ++byte) {
    const char letter = static_cast<char>(byte);
    if (is_blank(letter)) continue;
    for (uint32_t bits : delays) {
      Note shown{letter, float_of(bits)};
      notes.push_back(shown);
      append_shown_note(shown, shown_delays, &lines);
      append_csv_row(shown, shown_delays, &csv);
    }
  }
  for (const auto& [format, text] : {std::pair{NoteTextFormat::kLines, lines},
                                     std::pair{NoteTextFormat::kCsv, csv}}) {
    std::vector<Note> read;
    NoteTextError error;
    ASSERT_TRUE(parse_note_text(text, format, &read, &error))
        << error.line << ": " << error.message;
    EXPECT_EQ(described(read), described(notes));
  }
}

}  // namespace
}  // namespace songentry
