// Reading song files back: the line-end translation undone, whole records
// only, damage found where it starts.
#include "songfile/song_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/blank.h"
#include "songfile/song_record.h"
#include "support/bits.h"
#include "support/fake_system.h"

namespace songentry {
namespace {

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    bytes.push_back(static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string describe(const Note& note) {
  return describe_note(note.letter, bits_of(note.delay));
}

struct Outcome {
  std::vector<std::string> notes;
  SongReader::Next last;
  std::string error;
};

Outcome read_all(FakeInputFile& file) {
  SongReader reader(file);
  Outcome outcome;
  Note note;
  while ((outcome.last = reader.next(&note)) == SongReader::Next::kNote) {
    outcome.notes.push_back(describe(note));
  }
  EXPECT_EQ(reader.notes_read(), outcome.notes.size());
  // Once stopped, the reader stays stopped.
  EXPECT_EQ(reader.next(&note), outcome.last);
  outcome.error = reader.error();
  return outcome;
}

struct Case {
  const char* what;
  const char* stored;  // hex
  std::vector<std::string> notes;
  SongReader::Next last;
  const char* error;
};

// Every case is read whole and in reads of every small size, so that a
// record, or its 0x0D 0x0A, spans any two reads.
void check(const Case& c) {
  const std::string stored = from_hex(c.stored);
  for (size_t chunk = 1; chunk <= stored.size() + 1; ++chunk) {
    SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(chunk));
    FakeInputFile file(stored, chunk);
    Outcome outcome = read_all(file);
    EXPECT_EQ(outcome.notes, c.notes);
    EXPECT_EQ(outcome.last, c.last);
    EXPECT_EQ(outcome.error, c.error);
  }
}

constexpr auto kEnd = SongReader::Next::kEnd;
constexpr auto kDamaged = SongReader::Next::kDamaged;

TEST(SongReader, UndoesTheLineEndTranslation) {
  const Case cases[] = {
      {"empty file", "", {}, kEnd, ""},
      {"one record", "43 00 00 00 3F", {"43 0x3F000000"}, kEnd, ""},
      {"0D 0A is one 0A", "41 00 00 0D 0A 41", {"41 0x410A0000"}, kEnd, ""},
      {"four of them",
       "78 0D 0A 0D 0A 0D 0A 0D 0A",
       {"78 0x0A0A0A0A"},
       kEnd,
       ""},
      {"other 0D bytes stay", "0E 0D 0D 0D 0D", {"0E 0x0D0D0D0D"}, kEnd, ""},
      {"0D before 0D 0A", "21 0D 0D 0A 00 00", {"21 0x00000A0D"}, kEnd, ""},
      {"record ending in 0D, then another",
       "21 00 00 00 0D 43 00 00 00 3F",
       {"21 0x0D000000", "43 0x3F000000"},
       kEnd,
       ""},
      {"any non-blank letter",
       "00 00 00 00 80 FF 00 00 80 7F",
       {"00 0x80000000", "FF 0x7F800000"},
       kEnd,
       ""},
  };
  for (const Case& c : cases) check(c);
}

TEST(SongReader, StopsAtTheFirstDamageWithItsOffset) {
  const Case cases[] = {
      {"torn after 1 byte",
       "43 00 00 00 3F 44",
       {"43 0x3F000000"},
       kDamaged,
       "byte offset 5: the file ends inside a record, after 1 of its bytes "
       "(a torn record)"},
      {"torn after 2 bytes",
       "43 00 00 00 3F 44 00",
       {"43 0x3F000000"},
       kDamaged,
       "byte offset 5: the file ends inside a record, after 2 of its bytes "
       "(a torn record)"},
      {"torn after 3 bytes",
       "43 00 00 00 3F 44 00 00",
       {"43 0x3F000000"},
       kDamaged,
       "byte offset 5: the file ends inside a record, after 3 of its bytes "
       "(a torn record)"},
      {"torn after 4 bytes",
       "43 00 00 00 3F 44 00 00 80",
       {"43 0x3F000000"},
       kDamaged,
       "byte offset 5: the file ends inside a record, after 4 of its bytes "
       "(a torn record)"},
      {"torn inside a 0D 0A",
       "41 00 00 0D",
       {},
       kDamaged,
       "byte offset 0: the file ends inside a record, after 4 of its bytes "
       "(a torn record)"},
      {"torn after stored line feeds",
       "78 0D 0A 0D 0A 0D 0A",
       {},
       kDamaged,
       "byte offset 0: the file ends inside a record, after 7 of its bytes "
       "(a torn record)"},
      {"stray 0D 0A at the end",
       "43 00 00 00 3F 0D 0A",
       {"43 0x3F000000"},
       kDamaged,
       "byte offset 5: a blank byte (0x0D) where a note's letter should be; "
       "songentry never stores one, so the file is damaged or not a song "
       "file"},
      {"blank letter, whole records after it",
       "43 00 00 00 3F 20 00 00 00 3F 43 00 00 00 3F",
       {"43 0x3F000000"},
       kDamaged,
       "byte offset 5: a blank byte (0x20) where a note's letter should be; "
       "songentry never stores one, so the file is damaged or not a song "
       "file"},
      {"text file",
       "68 65 6C 6C 6F 0A",
       {"68 0x6F6C6C65"},
       kDamaged,
       "byte offset 5: a blank byte (0x0A) where a note's letter should be; "
       "songentry never stores one, so the file is damaged or not a song "
       "file"},
      {"tab as the first letter",
       "09 00 00 00 3F",
       {},
       kDamaged,
       "byte offset 0: a blank byte (0x09) where a note's letter should be; "
       "songentry never stores one, so the file is damaged or not a song "
       "file"},
  };
  for (const Case& c : cases) check(c);
}

// Files that people take for song files are said to be what they are:
// a MIDI file before its first record, and text (songlist's, its CSV, ABC)
// where the damage it shows as is found.
TEST(SongReader, TellsFilesTakenForSongFiles) {
  const std::string midi =
      "this is a MIDI file, not a song file; songimport "
      "reads it";
  const std::string listed =
      "this is text as songlist prints it, not a song file; songimport reads "
      "it (";
  const auto blank_letter = [](const char* byte) {
    return std::string("a blank byte (") + byte +
           ") where a note's letter should be; songentry never stores one, "
           "so the file is damaged or not a song file)";
  };
  const Case cases[] = {
      {"a MIDI file's header",
       "4D 54 68 64 00 00 00 06 00 00 00 01 03 C0",
       {},
       kDamaged,
       midi.c_str()},
      // "MThd" alone is a note: M, and a delay of those four bytes.
      {"M and the delay MThd's bytes make",
       "4D 54 68 64 00",
       {"4D 0x00646854"},
       kEnd,
       ""},
      {"songlist's text",
       "43 20 30 2E 35 0A 44 20 31 0A",
       {"43 0x352E3020"},
       kDamaged,
       ""},
      {"songlist's text with CR LF line ends",
       "43 20 30 2E 35 0D 0A 44 20 31 0D 0A",
       {"43 0x352E3020"},
       kDamaged,
       ""},
  };
  const std::string expected[] = {
      midi,
      "",
      listed + "byte offset 5: " + blank_letter("0x0A"),
      listed + "byte offset 5: " + blank_letter("0x0D"),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Case c = cases[i];
    c.error = expected[i].c_str();
    check(c);
  }
  // ABC notation, and songlist's CSV, by their first line.
  const struct {
    std::string text;
    std::string kind;
  } texts[] = {
      {"X:1\nT:A tune\nK:G\nGAB|\n", "this is ABC notation, not a song file"},
      {"%abc-2.1\nX:1\n", "this is ABC notation, not a song file"},
      {"letter,delay\nC,0.5\n", listed.substr(0, listed.size() - 2)},
      // A line that is not a note is not said to be songlist's.
      {"hello world\n", ""},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    FakeInputFile file(t.text, 3);
    const Outcome outcome = read_all(file);
    EXPECT_EQ(outcome.last, kDamaged);
    if (t.kind.empty()) {
      EXPECT_EQ(outcome.error.rfind("byte offset ", 0), 0u) << outcome.error;
    } else {
      EXPECT_EQ(outcome.error.rfind(t.kind + " (byte offset ", 0), 0u)
          << outcome.error;
    }
  }
}

// Many records of random notes, encoded as the dialogue stores them, read
// back exactly; the buffer refills many times, in reads of uneven size.
TEST(SongReader, ReadsBackWhatWasStored) {
  std::mt19937 random(5);
  std::uniform_int_distribution<uint32_t> any_bits;
  // Delays whose bytes are often 0x0A or 0x0D.
  const uint8_t kBytes[] = {0x0A, 0x0D, 0x00, 0x41, 0xFF};
  std::string stored;
  std::vector<std::string> expected;
  for (int i = 0; i < 100'000; ++i) {
    uint32_t bits = any_bits(random);
    if (i % 2 == 0) {
      bits = 0;
      for (int b = 0; b < 4; ++b) bits = bits << 8 | kBytes[random() % 5];
    }
    char letter;
    do {
      letter = static_cast<char>(random());
    } while (is_blank(letter));
    Note note{letter, float_of(bits)};
    append_record(note, &stored);
    expected.push_back(describe(note));
  }
  for (size_t chunk : {size_t{4093}, size_t{1} << 20}) {
    FakeInputFile file(stored, chunk);
    Outcome outcome = read_all(file);
    EXPECT_EQ(outcome.last, kEnd);
    EXPECT_EQ(outcome.notes, expected);
  }

  // Damage far into the file is placed exactly.
  stored += "Z";
  FakeInputFile file(stored, 4093);
  Outcome outcome = read_all(file);
  EXPECT_EQ(outcome.notes.size(), expected.size());
  EXPECT_EQ(outcome.error, "byte offset " + std::to_string(stored.size() - 1) +
                               ": the file ends inside a record, after 1 of "
                               "its bytes (a torn record)");
}

TEST(SongReader, ReadErrorEndsTheNotesWithTheReason) {
  std::string stored;
  for (int i = 0; i < 10; ++i) append_record({'C', 0.5f}, &stored);
  FakeInputFile file(stored, 10);
  file.fail_after = 20;
  Outcome outcome = read_all(file);
  EXPECT_EQ(outcome.last, SongReader::Next::kReadFailed);
  EXPECT_EQ(outcome.error, "cannot read song.dat: Input/output error");
  // The records that are known whole: the next byte was read after them.
  EXPECT_EQ(outcome.notes.size(), 3u);
}

}  // namespace
}  // namespace songentry
