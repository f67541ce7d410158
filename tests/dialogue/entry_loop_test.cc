// The whole dialogue in memory: what it prints, what it stores, in which
// order, and how it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/entry_loop.h"
#include "dialogue/note_entry.h"
#include "songfile/song_record.h"
#include "support/fake_system.h"

namespace songentry {
namespace {

const std::string L = kLetterPrompt;
const std::string D = kDelayPrompt;
const std::string A = kAnotherPrompt;

struct Session {
  std::vector<std::string> log;
  FakeConsole console;
  FakeSongFile song;
  std::string err;
  ExitStatus status = kExitSuccess;

  explicit Session(std::vector<std::string> input)
      : console(std::move(input), &log), song(&log) {}

  Session& go() {
    status = run_entry_loop(console, song, &err);
    return *this;
  }
};

TEST(Dialogue, ReadsItemsNotLines) {
  struct Case {
    const char* name;
    std::string input;
    std::string prompts;
    std::string stored;
  } cases[] = {
      {"one note, declined", "C 0.5\nn\n", L + D + A,
       stored_records({{'C', 0.5f}})},
      {"letter and delay on one line", "C 0.5 n", L + D + A,
       stored_records({{'C', 0.5f}})},
      {"answer and next note on one line", "C 1\ny D 2\nn",
       L + D + A + L + D + A, stored_records({{'C', 1}, {'D', 2}})},
      {"blank lines before every item",
       "\n\n\t C\n\n\r\n 0.5\n\n\ny\n\n#\n7\n\nn", L + D + A + L + D + A,
       stored_records({{'C', 0.5f}, {'#', 7}})},
      {"what follows a delay is the answer", "C 2.5x y D 1 n", L + D + A,
       stored_records({{'C', 2.5f}})},
      {"letters are kept as typed", "c 1 y # 2 y 7 3 y \xff 4 n",
       L + D + A + L + D + A + L + D + A + L + D + A,
       stored_records({{'c', 1}, {'#', 2}, {'7', 3}, {'\xff', 4}})},
      {"input ends where a letter is expected", "", L, ""},
      {"input ends where an answer is expected", "C 0.5 y D 2",
       L + D + A + L + D + A, stored_records({{'C', 0.5f}, {'D', 2}})},
      {"input ends after an answer", "C 0.5 y", L + D + A + L,
       stored_records({{'C', 0.5f}})},
      {"delays of every length and form",
       "C 0.333333333333333333333333 y D 3.75e-1 y E -0 y F 1E+2\ty G .5 n",
       L + D + A + L + D + A + L + D + A + L + D + A + L + D + A,
       stored_records({{'C', 0.333333333333333333333333f},
                       {'D', 0.375f},
                       {'E', -0.0f},
                       {'F', 100},
                       {'G', 0.5f}})},
      {"a record with a line feed", "A 8.625 y B 8.625 n",
       L + D + A + L + D + A, stored_records({{'A', 8.625f}, {'B', 8.625f}})},
  };
  // Whatever the reads of standard input bring: items and notes that
  // straddle two reads, or end exactly where one does.
  for (size_t size : {1, 2, 3, 7, 1000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(size));
      std::vector<std::string> chunks;
      for (size_t i = 0; i < c.input.size(); i += size) {
        chunks.push_back(c.input.substr(i, size));
      }
      Session run(chunks);
      run.go();
      EXPECT_EQ(run.status, kExitSuccess);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.console.output, c.prompts);
      EXPECT_EQ(hex_bytes(run.song.disk.bytes), hex_bytes(c.stored));
      EXPECT_TRUE(run.song.disk.closed);
    }
  }
}

// Piped notes are taken from the buffer in windows of 64 bytes: each note
// is read the same wherever it lies against them, whether the quick road
// takes it or leaves it to the general one (items not apart, a delay that
// is more than a number), and a delay met again reads the same.
TEST(Dialogue, ReadsBufferedNotesTheSameAtEveryPlace) {
  const std::string kLong =
      "0.1000000000000000055511151231257827021181583404541015625";
  struct Case {
    std::string input;
    size_t notes;
    std::string stored;
  } cases[] = {
      {"C 0.5 y D 0.5\ty E 8.625\r\ny F 0.5 n", 4,
       stored_records({{'C', 0.5f}, {'D', 0.5f}, {'E', 8.625f}, {'F', 0.5f}})},
      {"C0.5 y D 1y E 2 yF 3 n", 4,
       stored_records({{'C', 0.5f}, {'D', 1}, {'E', 2}, {'F', 3}})},
      {"5 -1 y + .5 y - 1e1 y . 12345678901234567890123 n", 4,
       stored_records({{'5', -1},
                       {'+', 0.5f},
                       {'-', 10},
                       {'.', 12345678901234567890123.0f}})},
      {"C 1 y D 0x10 y", 2, stored_records({{'C', 1}, {'D', 0}})},
      {"C " + kLong + " y D " + kLong + " n", 2,
       stored_records({{'C', 0.1f}, {'D', 0.1f}})},
  };
  for (const Case& c : cases) {
    for (size_t place = 0; place <= 70; ++place) {
      SCOPED_TRACE("\"" + c.input + "\" after " + std::to_string(place) +
                   " blanks");
      Session run({std::string(place, place % 2 == 0 ? ' ' : '\n') + c.input});
      run.go();
      std::string prompts;
      for (size_t i = 0; i < c.notes; ++i) prompts += L + D + A;
      EXPECT_EQ(run.status, kExitSuccess);
      EXPECT_EQ(run.console.output, prompts);
      EXPECT_EQ(hex_bytes(run.song.disk.bytes), hex_bytes(c.stored));
    }
  }
}

TEST(Dialogue, OnlyLowerCaseYContinues) {
  for (char answer : std::string("nNYx0?\xff")) {
    Session run({std::string("C 0.5 ") + answer + " D 2 n"});
    run.go();
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(run.console.output, L + D + A) << answer;
    EXPECT_EQ(hex_bytes(run.song.disk.bytes), "43 00 00 00 3F");
  }
}

// Each prompt is out before the read that waits for its answer, and the
// records entered so far are in the song file before that, too.
TEST(Dialogue, WritesRecordsAndPromptsBeforeEveryWait) {
  Session run({"C", " 0.5\n", "y\n", "A 8.625 n"});
  run.go();
  std::vector<std::string> want = {
      "out:" + L,  //
      "read",      // C
      "out:" + D,
      "read",  // 0.5
      "song:43 00 00 00 3F",
      "out:" + A,
      "read",  // y
      "out:" + L,
      "read",  // A 8.625 n
      "song:41 00 00 0D 0A 41",
      "out:" + D + A,
  };
  EXPECT_EQ(run.log, want);
  EXPECT_EQ(run.status, kExitSuccess);
}

// Piped input: one song file write and one prompt write per block read,
// not one per note.
TEST(Dialogue, WritesABlockOfNotesAtOnce) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += "C 0.5 y\n";
  input += "D 1 n";
  Session run({input});
  run.go();
  ASSERT_EQ(run.log.size(), 4u);
  EXPECT_EQ(run.log[0], "out:" + L);
  EXPECT_EQ(run.log[1], "read");
  EXPECT_EQ(run.log[2].substr(0, 5), "song:");
  EXPECT_EQ(run.log[3].substr(0, 4), "out:");
  EXPECT_EQ(run.song.disk.bytes.size(), 1001u * 5);
  EXPECT_EQ(run.console.output.size(), 1001 * (L + D + A).size());
}

TEST(Dialogue, WritesEachPromptAtOnceToATerminal) {
  Session run({"C 0.5 y D 2 n"});
  run.console.terminal = true;
  run.go();
  std::vector<std::string> want = {
      "out:" + L, "read",     "out:" + D, "out:" + A,
      "out:" + L, "out:" + D, "out:" + A, "song:43 00 00 00 3F 44 00 00 00 40",
      "out:\n",  // no one typed the input, so no one ended the line
  };
  EXPECT_EQ(run.log, want);
}

TEST(Dialogue, StoresNoNoteThatWasNotReadWhole) {
  struct Case {
    std::string input;
    std::string stored;
    std::string err;
  } cases[] = {
      {"C", "",
       "standard input ended before the delay of note 1; it was not stored"},
      {"C 1 y D\n\n", stored_records({{'C', 1}}),
       "standard input ended before the delay of note 2; it was not stored"},
      {"C 1 y D abc y", stored_records({{'C', 1}}),
       "expected a number for the delay of note 2, found \"abc\"; it was not "
       "stored"},
      {"C -", "",
       "expected a number for the delay of note 1, found \"-\"; it was not "
       "stored"},
      {"C .", "",
       "expected a number for the delay of note 1, found \".\"; it was not "
       "stored"},
      {"C 1e", "",
       "expected a number for the delay of note 1, found \"1e\"; it was not "
       "stored"},
      {"C inf", "",
       "expected a number for the delay of note 1, found \"inf\"; it was not "
       "stored"},
      {"C \x1b]0;evil\x07 y", "",
       "expected a number for the delay of note 1, found "
       "\"\\x1B]0;evil\\x07\"; it was not stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Session run({c.input});
    run.go();
    EXPECT_EQ(run.status, kExitIncomplete);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(hex_bytes(run.song.disk.bytes), hex_bytes(c.stored));
  }
}

// At a terminal each read brings one typed line; a delay that is not a
// number is asked for again, and the rest of its line is dropped.
TEST(Dialogue, AsksAgainForAMistypedDelayAtATerminal) {
  const std::string again = "; try again";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string prompts;
    std::string stored;
    std::vector<std::string> reports;
  } cases[] = {
      {"the rest of the bad line is dropped",
       {"C\n", "oops 7\n", "2\n", "n\n"},
       L + D + D + A,
       stored_records({{'C', 2}}),
       {"expected a number for the delay of note 1, found \"oops\"" + again}},
      {"two bad tries in a row",
       {"C 1 y\n", "D x\n", "-\n", "3 n\n"},
       L + D + A + L + D + D + D + A,
       stored_records({{'C', 1}, {'D', 3}}),
       {"expected a number for the delay of note 2, found \"x\"" + again,
        "expected a number for the delay of note 2, found \"-\"" + again}},
      {"a line ended by the end-of-input key is dropped as far as it came",
       {"C 1e+ 5", "6 n\n"},
       L + D + D + A,
       stored_records({{'C', 6}}),
       {"expected a number for the delay of note 1, found \"1e+\"" + again}},
      {"the dropped line is not the letter's",
       {"C 1 y\n", "D\n", "\x01[2J\n", "4\n", "n\n"},
       L + D + A + L + D + D + A,
       stored_records({{'C', 1}, {'D', 4}}),
       {"expected a number for the delay of note 2, found \"\\x01[2J\"" +
        again}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session run(c.lines);
    run.console.input_terminal = true;
    run.go();
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.console.output, c.prompts);
    EXPECT_EQ(hex_bytes(run.song.disk.bytes), hex_bytes(c.stored));
    std::vector<std::string> reports;
    for (const std::string& entry : run.log) {
      if (entry.rfind("err:", 0) == 0) reports.push_back(entry.substr(4));
    }
    EXPECT_EQ(reports, c.reports);
  }
}

// At a terminal an arrow or a function key is no item: its escape sequence
// is dropped wherever an item is read, and the user is told once. Piped,
// every byte is input, ESC a letter like any other.
TEST(Dialogue, DropsKeysThatAreNotCharactersAtATerminalOnly) {
  const std::string told =
      "keys other than letters and numbers (arrows, function keys) are "
      "ignored";
  // A note typed ahead with its answer leaves the line open after the
  // question, which the run then ends.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool terminal;
    std::string prompts;
    std::string stored;
    std::vector<std::string> reports;
    // Standard output a terminal too, where each prompt goes out at once;
    // otherwise the prompts are held and buffered notes take the quick
    // road, which must see the keys dropped as the general road does.
    bool output_terminal = true;
  } cases[] = {
      {"an arrow at each prompt, told once",
       {"\x1b[A\n", "C\x1b[B\n", "\x1bOP0.5\x1b[15~\n", "\x1b[D y\n",
        "\x1b[[AD 2 n\n"},
       true,
       L + D + A + L + D + A + "\n",
       stored_records({{'C', 0.5f}, {'D', 2}}),
       {told}},
      {"inside a number and after the answer",
       {"E 1\x1b[D.5\x1b y\x1b[A\n", "F 3 n\n"},
       true,
       L + D + A + L + D + A + "\n",
       stored_records({{'E', 1.5f}, {'F', 3}}),
       {told}},
      {"a lone ESC goes, the key after it stays",
       {"\x1b\n", "\x1bG 1 n\n"},
       true,
       L + D + A + "\n",
       stored_records({{'G', 1}}),
       {told}},
      {"a line of nothing but keys, then the end of input",
       {"\x1b[A\x1b[B", ""},
       true,
       L + "\n",
       "",
       {told}},
      {"keys among notes typed ahead, prompts held",
       {"\x1b[AC 1 y D\x1b[B 2 y \x1bOQE 3 n\n"},
       true,
       L + D + A + L + D + A + L + D + A,
       stored_records({{'C', 1}, {'D', 2}, {'E', 3}}),
       {told},
       false},
      {"piped, ESC is a letter and [A a bad delay",
       {"\x1b 1 y \x1b[A"},
       false,
       L + D + A + L + D,
       stored_records({{'\x1b', 1}}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session run(c.lines);
    run.console.input_terminal = c.terminal;
    run.console.terminal = c.terminal && c.output_terminal;
    run.go();
    EXPECT_EQ(run.console.output, c.prompts);
    EXPECT_EQ(hex_bytes(run.song.disk.bytes), hex_bytes(c.stored));
    std::vector<std::string> reports;
    for (const std::string& entry : run.log) {
      if (entry.rfind("err:", 0) == 0) reports.push_back(entry.substr(4));
    }
    EXPECT_EQ(reports, c.reports);
  }
}

TEST(Dialogue, MistypedDelayThenEndOfInputStoresNothing) {
  Session run({"C\n", "abc\n"});
  run.console.input_terminal = true;
  run.console.terminal = true;
  run.go();
  EXPECT_EQ(run.status, kExitIncomplete);
  EXPECT_EQ(run.err,
            "standard input ended before the delay of note 1; it was not "
            "stored");
  EXPECT_EQ(run.song.disk.bytes, "");
  std::vector<std::string> want = {
      "out:" + L,
      "read",
      "out:" + D,
      "read",
      "err:expected a number for the delay of note 1, found \"abc\"; try "
      "again",
      "out:" + D,
      "read",
      "out:\n",
  };
  EXPECT_EQ(run.log, want);
}

// At a terminal the shell's prompt must not land on the line of the
// program's last prompt, nor after a line typed without Enter.
TEST(Dialogue, EndsTheLastPromptsLineAtATerminal) {
  struct Case {
    const char* what;
    bool output_terminal;
    bool input_terminal;
    std::vector<std::string> input;
    std::string output;
  } cases[] = {
      {"input ends at the letter", true, true, {}, L + "\n"},
      {"input ends at the delay", true, true, {"C\n"}, L + D + "\n"},
      {"input ends at the answer", true, true, {"C 1\n"}, L + D + A + "\n"},
      {"the typed answer ended the line",
       true,
       true,
       {"C\n", "1\n", "n\n"},
       L + D + A},
      {"a note typed ahead on one line",
       true,
       true,
       {"C 1 n\n"},
       L + D + A + "\n"},
      {"an answer typed without Enter",
       true,
       true,
       {"C 1\n", "n"},
       L + D + A + "\n"},
      {"a delay ended by the end-of-input key",
       true,
       true,
       {"C\n", "1"},
       L + D + A + "\n"},
      {"input not typed, so not echoed",
       true,
       false,
       {"C 1 n"},
       L + D + A + "\n"},
      {"a bad delay in input not typed", true, false, {"C x"}, L + D + "\n"},
      {"output not a terminal", false, true, {"C\n"}, L + D},
      {"neither a terminal", false, false, {"C 1"}, L + D + A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session run(c.input);
    run.console.terminal = c.output_terminal;
    run.console.input_terminal = c.input_terminal;
    run.go();
    EXPECT_EQ(run.console.output, c.output);
  }
  // The notes are kept before the line is ended.
  Session run({"C 1 n"});
  run.console.terminal = true;
  run.go();
  ASSERT_GE(run.log.size(), 2u);
  EXPECT_EQ(run.log[run.log.size() - 2], "song:43 00 00 80 3F");
  EXPECT_EQ(run.log.back(), "out:\n");
}

// At a terminal a person may stop the program the moment a question shows:
// the note before it is stored first. Piped input keeps a block's records
// for the wait (WritesABlockOfNotesAtOnce), and so do prompts held for
// standard output that is not a terminal.
TEST(Dialogue, StoresEachNoteBeforeItsQuestionAtATerminal) {
  const std::string c1 = "song:43 00 00 80 3F";
  const std::string d2 = "song:44 00 00 00 40";
  struct Case {
    const char* what;
    bool output_terminal;
    std::vector<std::string> want;
  } cases[] = {
      {"prompts written at once",
       true,
       {"out:" + L, "read", "out:" + D, c1, "out:" + A, "out:" + L, "out:" + D,
        d2, "out:" + A, "out:\n"}},
      {"prompts held for the wait",
       false,
       {"out:" + L, "read", "song:43 00 00 80 3F 44 00 00 00 40",
        "out:" + D + A + L + D + A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session run({"C 1 y D 2 n\n"});
    run.console.input_terminal = true;
    run.console.terminal = c.output_terminal;
    run.go();
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(run.log, c.want);
  }
}

// A message after a prompt starts on a line of its own: the re-asked
// delay's, and the song file's that ends the run (printed by the caller).
TEST(Dialogue, EndsThePromptsLineBeforeAMessageAtATerminal) {
  {
    Session run({"C oops\n", "2 n\n"});
    run.console.input_terminal = true;
    run.console.terminal = true;
    run.go();
    std::vector<std::string> want = {
        "out:" + L,
        "read",
        "out:" + D,
        "out:\n",
        "err:expected a number for the delay of note 1, found \"oops\"; try "
        "again",
        "out:" + D,
        "read",
        "song:43 00 00 00 40",
        "out:" + A,
        "out:\n",
    };
    EXPECT_EQ(run.log, want);
    EXPECT_EQ(run.status, kExitSuccess);
  }
  {
    Session run({"C 1 y D 2 n\n"});
    run.console.input_terminal = true;
    run.console.terminal = true;
    run.song.disk.room = 7;
    run.go();
    EXPECT_EQ(run.status, kExitFileError);
    EXPECT_EQ(run.err,
              "cannot write SONG1.DAT: No space left on device (1 note not "
              "stored)");
    EXPECT_EQ(run.song.disk.bytes, stored_records({{'C', 1}}));
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[run.log.size() - 2], "out:" + D);
    EXPECT_EQ(run.log.back(), "out:\n");
  }
}

// Once the input has ended it is not read again: at a terminal the second
// end-of-input key after a delay typed without Enter ends the run, and a
// bad delay that the end of input cut short is not asked for again.
TEST(Dialogue, ReadsNoMoreOnceTheInputHasEnded) {
  {
    Session run({"C\n", "0.5"});
    run.console.input_terminal = true;
    run.go();
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(hex_bytes(run.song.disk.bytes), "43 00 00 00 3F");
    std::vector<std::string> want = {
        "out:" + L, "read", "out:" + D, "read", "read", "song:43 00 00 00 3F",
        "out:" + A,
    };
    EXPECT_EQ(run.log, want);
  }
  {
    Session run({"C 1e"});
    run.console.input_terminal = true;
    run.go();
    EXPECT_EQ(run.status, kExitIncomplete);
    EXPECT_EQ(run.err,
              "expected a number for the delay of note 1, found \"1e\"; it "
              "was not stored");
    EXPECT_EQ(run.console.output, L + D);
  }
}

// The whole records written before the disk filled up stay; the one cut
// short is cut off, and the message counts the notes read but not stored.
TEST(Dialogue, StopsAtOnceWhenTheSongFileCannotBeWritten) {
  Session run({"C 1 y D 2 y\n", "E 3 n"});
  run.song.disk.room = 9;
  run.go();
  EXPECT_EQ(run.status, kExitFileError);
  EXPECT_EQ(run.err,
            "cannot write SONG1.DAT: No space left on device (1 note not "
            "stored; standard input was not read further)");
  EXPECT_EQ(run.song.disk.bytes, stored_records({{'C', 1}}));
  // Nothing more is asked once the notes cannot be kept.
  EXPECT_EQ(run.log, (std::vector<std::string>{"out:" + L, "read"}));
}

// A failed flush to the disk comes after the notes were written: the
// message says so, so that nobody types them again.
TEST(Dialogue, ASyncThatFailsSaysTheNotesWereWritten) {
  std::vector<std::string> log;
  FakeConsole console({"C 1 y\n", "D 2 n\n"}, &log);
  console.input_terminal = true;
  FakeSongFile song(&log, SongFileOptions{true, nullptr, false, ""});
  song.disk.sync_fails = true;
  std::string err;
  EXPECT_EQ(run_entry_loop(console, song, &err), kExitFileError);
  EXPECT_EQ(err,
            "cannot make sure that SONG1.DAT is on the disk: Input/output "
            "error (1 note written, but not known to be on the disk; "
            "standard input was not read further)");
  EXPECT_EQ(song.disk.bytes, stored_records({{'C', 1}}));
}

// A failing close comes after every record was written: the message
// counts every note of the run and says whether they were flushed to the
// disk before (a person at a terminal), so that nobody types them again;
// the prompts still buffered go out. Once it said of notes flushed to the
// disk that they "may not be stored".
TEST(Dialogue, CloseThatFailsCountsTheNotesWritten) {
  const struct {
    bool durable;
    std::string err;
  } cases[] = {
      {false,
       "cannot write SONG1.DAT: Input/output error (3 notes written, but not "
       "known to be on the disk)"},
      {true,
       "cannot write SONG1.DAT: Input/output error (3 notes written and "
       "flushed to the disk)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.durable ? "durable" : "not durable");
    std::vector<std::string> log;
    FakeConsole console({"C 1 y D 2 y\n", "E 3 n"}, &log);
    FakeSongFile song(&log, SongFileOptions{c.durable, nullptr, false, ""});
    song.disk.close_fails = true;
    std::string err;
    EXPECT_EQ(run_entry_loop(console, song, &err), kExitFileError);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(song.disk.bytes, stored_records({{'C', 1}, {'D', 2}, {'E', 3}}));
    EXPECT_EQ(console.output, L + D + A + L + D + A + L + D + A);
  }
}

TEST(Dialogue, KeepsEarlierNotesWhenTheConsoleFails) {
  {
    Session run({"C 1 y D 2 y"});
    run.console.read_error_at_end = true;
    run.go();
    EXPECT_EQ(run.status, kExitIncomplete);
    EXPECT_EQ(run.err, "cannot read standard input: Input/output error");
    EXPECT_EQ(hex_bytes(run.song.disk.bytes),
              hex_bytes(stored_records({{'C', 1}, {'D', 2}})));
  }
  {
    Session run({"C 1 y D 2 n"});
    run.console.write_fails = true;
    run.go();
    EXPECT_EQ(run.status, kExitIncomplete);
    EXPECT_EQ(run.err, "cannot write standard output: Broken pipe");
    EXPECT_EQ(run.song.disk.bytes, "");  // nothing was read
  }
}

}  // namespace
}  // namespace songentry
