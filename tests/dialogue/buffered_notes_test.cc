// The quick road of piped notes on its own: which notes it takes from the
// buffer, wherever they lie against its 64-byte windows, and where it stops.
#include "dialogue/buffered_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/console_stream.h"
#include "dialogue/note_entry.h"
#include "support/fake_system.h"

namespace songentry {
namespace {

struct Taken {
  std::string letters;
  std::vector<float> delays;
  char answer = 0;   // the last one's, when any was taken
  std::string rest;  // the input left to the general road
};

// Buffers `input` after a first byte, which is extracted so that the rest
// is in the stream's buffer, then takes the notes there.
Taken take(const std::string& input) {
  std::vector<std::string> log;
  FakeConsole console({"X" + input}, &log);
  NoteReader reader(console, nullptr);
  ConsoleStream& stream = reader.stream();
  char first;
  EXPECT_EQ(stream.get_char(&first), Extraction::kValue);
  const size_t most = most_buffered_notes(stream);
  Taken taken;
  const BufferedNotes buffered =
      take_buffered_notes(reader, [&taken](char letter, float delay) {
        taken.letters += letter;
        taken.delays.push_back(delay);
      });
  EXPECT_EQ(buffered.taken, taken.letters.size());
  EXPECT_LE(buffered.taken, most);
  taken.answer = buffered.answer;
  taken.rest.assign(stream.buffered_begin(), stream.buffered_end());
  return taken;
}

TEST(BufferedNotes, TakesTheNotesWhoseItemsStandApart) {
  struct Case {
    std::string input;
    std::string letters;
    std::vector<float> delays;
    char answer;
    std::string rest;
  } cases[] = {
      {"C 0.5 y D 0.5\ty\nE 8.625\r\ny F .5 n G 1 y",
       "CDEF",
       {0.5f, 0.5f, 8.625f, 0.5f},
       'n',
       " G 1 y"},
      // the last one's answer may go on
      {"C 1 y D 2 y", "C", {1}, 'y', " D 2 y"},
      {"C 1 y D0.5 y", "C", {1}, 'y', " D0.5 y"},
      {"C 1 y D 1y y", "C", {1}, 'y', " D 1y y"},
      {"C 1 y D 1 yE 2 n", "C", {1}, 'y', " D 1 yE 2 n"},
      {"C 1 y D 0x10 y", "C", {1}, 'y', " D 0x10 y"},
      {"C 1 y D 1e y", "C", {1}, 'y', " D 1e y"},
      {"C 1 N D 2 y", "C", {1}, 'N', " D 2 y"},
      {"5 -1 y + 1e1 y . 12345678901234567890123 n\n",
       "5+.",
       {-1, 10, 12345678901234567890123.0f},
       'n',
       "\n"},
  };
  for (const Case& c : cases) {
    for (size_t place = 0; place <= 70; ++place) {
      SCOPED_TRACE("\"" + c.input + "\" after " + std::to_string(place) +
                   " blanks");
      const std::string blanks(place, place % 2 == 0 ? ' ' : '\n');
      const Taken taken = take(blanks + c.input);
      EXPECT_EQ(taken.letters, c.letters);
      EXPECT_EQ(taken.delays, c.delays);
      EXPECT_EQ(taken.answer, c.answer);
      EXPECT_EQ(taken.rest,
                c.rest.size() == c.input.size() ? blanks + c.rest : c.rest);
    }
  }
}

// The records of the notes taken are written in room for one per
// kLeastBufferedNote bytes buffered: the tightest notes fill it exactly.
TEST(BufferedNotes, TakesAtMostOneNotePerLeastNoteSize) {
  for (const char* note : {"C 1 y ", "C\t1\ny\n", "C 1 y\r\n"}) {
    for (size_t count : {1, 2, 1000, 9000}) {
      std::string input;
      for (size_t i = 0; i < count; ++i) input += note;
      const Taken taken = take(input);
      EXPECT_EQ(taken.letters.size(), count) << note;
      EXPECT_LE(taken.letters.size() * kLeastBufferedNote, input.size());
    }
  }
}

// A delay longer than a window, and longer than the cache keeps, read
// whole and read again.
TEST(BufferedNotes, TakesDelaysOfAnyLength) {
  for (size_t digits : {10, 70, 126, 200}) {
    const std::string delay = "0." + std::string(digits, '3');
    SCOPED_TRACE(delay);
    const Taken taken = take("C " + delay + " y D " + delay + " y E 1 n\n");
    EXPECT_EQ(taken.letters, "CDE");
    EXPECT_EQ(taken.delays, (std::vector<float>{1 / 3.0f, 1 / 3.0f, 1}));
  }
}

}  // namespace
}  // namespace songentry
