// The built program as its users meet it: a fresh directory, real pipes and
// files, a terminal, file size limits, signals, other users, other runs.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/song_reader.h"
#include "support/bits.h"
#include "support/fake_system.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kBinary = SONGENTRY_BINARY;

const std::string kLetter = "\nEnter letter: ";
const std::string kDelay = "\nEnter delay: ";
const std::string kAnother = "\nEnter another note (y/n)? ";
// What a note read whole puts on the screen.
const std::string kNote = kLetter + kDelay + kAnother;

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text.push_back(static_cast<char>(value));
  return text;
}

// Stored records.
const std::string kC05 = bytes({0x43, 0x00, 0x00, 0x00, 0x3F});
const std::string kA8625 = bytes({0x41, 0x00, 0x00, 0x0D, 0x0A, 0x41});
const std::string kD1 = bytes({0x44, 0x00, 0x00, 0x80, 0x3F});
const std::string kD2 = bytes({0x44, 0x00, 0x00, 0x00, 0x40});

RunResult run_songentry(const TempDir& dir, std::string input,
                        std::vector<std::string> args = {}) {
  return run_in(dir, kBinary, std::move(args), std::move(input));
}

// One "songentry: ..." line, printable throughout, mentioning `fragment`.
void expect_error_line(const std::string& err, const std::string& fragment) {
  EXPECT_EQ(err.rfind("songentry: ", 0), 0u) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
  for (size_t i = 0; i + 1 < err.size(); ++i) {
    auto c = static_cast<unsigned char>(err[i]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7F)
        << "raw byte " << hex_bytes(err.substr(i, 1)) << " at " << i << " in "
        << err;
  }
  EXPECT_NE(err.find(fragment), std::string::npos)
      << "'" << fragment << "' not in " << err;
}

bool is_root() { return ::geteuid() == 0; }

struct Dialogue {
  const char* what;
  std::string input;
  std::string screen;
  std::string file;
};

TEST(Dialogue, StoresEachNoteReadWhole) {
  const Dialogue dialogues[] = {
      {"one note a line", "C 0.5\nn\n", kNote, kC05},
      {"a 0x0A byte stored as 0D 0A", "A 8.625 n", kNote, kA8625},
      {"two notes on one line", "C 0.5 y D 2 n", kNote + kNote, kC05 + kD2},
      {"every blank between items", "\t\n\v\f\r C\t\n\v\f\r 0.5\t\n\v\f\r n",
       kNote, kC05},
      {"answer N ends", "C 0.5 N D 2 n", kNote, kC05},
      {"answer Y ends", "C 0.5 Y D 2 n", kNote, kC05},
      {"answer x ends", "C 0.5 x D 2 n", kNote, kC05},
      {"answer 0 ends", "C 0.5 0 D 2 n", kNote, kC05},
      {"input ends at the answer", "C 0.5 y D 2", kNote + kNote, kC05 + kD2},
      {"no input", "", kLetter, ""},
      {"blanks only", " \t\r\n\v\f", kLetter, ""},
  };
  for (const Dialogue& d : dialogues) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    RunResult r = run_songentry(dir, d.input);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, d.screen);
    EXPECT_EQ(r.err, "");
    // The file is created when it is opened, before any input.
    EXPECT_EQ(song_hex(dir), hex_bytes(d.file));
  }
}

struct BadInput {
  const char* what;
  std::string input;
  std::string screen;
  std::string file;
  std::string message;  // part of the error line
};

TEST(Dialogue, InputErrorsStoreTheNotesBefore) {
  const std::string two_delays = kNote + kLetter + kDelay;
  const BadInput inputs[] = {
      {"input ends after the letter", "C", kLetter + kDelay, "", "note 1"},
      {"input ends after the second letter", "C 0.5 y D", two_delays, kC05,
       "note 2"},
      {"a word", "C 0.5 y D abc y E 1 n", two_delays, kC05, "abc"},
      {"a lone sign", "C 0.5 y D - y E 1 n", two_delays, kC05, "\"-\""},
      {"a lone point", "C 0.5 y D . y E 1 n", two_delays, kC05, "\".\""},
      {"no exponent digit", "C 0.5 y D 1e y E 1 n", two_delays, kC05, "\"1e\""},
      {"inf", "C 0.5 y D inf y E 1 n", two_delays, kC05, "\"inf\""},
      {"control bytes, escaped", "C 0.5 y D \x01\x1b[2J\x7f\xff y E 1 n",
       two_delays, kC05, "\\x01\\x1B[2J\\x7F\\xFF"},
  };
  for (const BadInput& b : inputs) {
    SCOPED_TRACE(b.what);
    TempDir dir;
    RunResult r = run_songentry(dir, b.input);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, b.screen);
    expect_error_line(r.err, b.message);
    EXPECT_EQ(song_hex(dir), hex_bytes(b.file));
  }
}

TEST(CommandLine, BadArgumentsOpenNoFile) {
  const std::vector<std::string> bad[] = {
      {"extra"}, {"-x"}, {"--", "--help"}, {"--", "--"}};
  for (const std::vector<std::string>& args : bad) {
    SCOPED_TRACE(args.back());
    TempDir dir;
    RunResult r = run_songentry(dir, "C 0.5 n", args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    expect_error_line(r.err, args.back());
    EXPECT_FALSE(read_file(song_path(dir)));
  }
}

TEST(CommandLine, HelpAndVersionOpenNoFile) {
  TempDir dir;
  RunResult help = run_songentry(dir, "C 0.5 n", {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("Usage: songentry", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  RunResult version = run_songentry(dir, "C 0.5 n", {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "songentry 1.0.0\n");
  EXPECT_EQ(version.err, "");

  // Whatever else the command line holds, as in every program.
  RunResult extra = run_songentry(dir, "C 0.5 n", {"--help", "extra"});
  EXPECT_EQ(extra.exit_status, 0);
  EXPECT_EQ(extra.out, help.out);
  EXPECT_EQ(extra.err, "");
  RunResult both = run_songentry(dir, "C 0.5 n", {"--version", "--help"});
  EXPECT_EQ(both.exit_status, 0);
  EXPECT_EQ(both.out, version.out);

  EXPECT_FALSE(read_file(song_path(dir)));
}

// A closed standard descriptor must not become the song file's: prompts
// would be written into it, or it would be read as input.
TEST(CommandLine, ClosedStandardDescriptorsFailWithoutTouchingTheFile) {
  struct Case {
    int closed;
    const char* reason;
  } cases[] = {
      {STDIN_FILENO, "cannot read standard input: Bad file descriptor"},
      {STDOUT_FILENO, "cannot write standard output: Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    write_file(song_path(dir), kC05);
    RunOptions options = options_in(dir, {}, "D 2 n");
    options.closed_descriptors = {c.closed};
    RunResult r = run_program(kBinary, options);
    EXPECT_EQ(r.exit_status, 1);
    expect_error_line(r.err, c.reason);
    EXPECT_EQ(song_hex(dir), hex_bytes(kC05));
  }
  TempDir dir;
  RunOptions options = options_in(dir, {"--version"});
  options.closed_descriptors = {STDOUT_FILENO};
  RunResult r = run_program(kBinary, options);
  EXPECT_EQ(r.exit_status, 1);
  expect_error_line(r.err, "cannot write standard output");
}

TEST(SongFile, RunsAppendAfterWhatIsThere) {
  std::mt19937 random(20240601);
  std::string before;
  for (int i = 0; i < 100; ++i) {
    before.push_back(static_cast<char>(random() & 0xFF));
  }
  TempDir dir;
  write_file(song_path(dir), before);

  EXPECT_EQ(run_songentry(dir, "C 0.5 n").exit_status, 0);
  EXPECT_EQ(run_songentry(dir, "A 8.625 y D 2 n").exit_status, 0);
  EXPECT_EQ(song_hex(dir), hex_bytes(before + kC05 + kA8625 + kD2));
}

TEST(SongFile, NewFileIsForItsOwnerOnly) {
  for (mode_t mask : {0000, 0022}) {
    char label[16];
    std::snprintf(label, sizeof label, "umask %03o", mask);
    SCOPED_TRACE(label);
    TempDir dir;
    RunOptions options = options_in(dir);
    options.umask = mask;
    ASSERT_EQ(run_program(kBinary, options).exit_status, 0);
    struct stat st;
    ASSERT_EQ(::stat(song_path(dir).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST(Terminal, EachPromptIsOnScreenBeforeTheProgramWaits) {
  TempDir dir;
  TerminalProgram program(kBinary, dir.path());
  auto holds = [](size_t size) {
    return [size](std::string_view screen) { return screen.size() >= size; };
  };

  // Nothing typed yet.
  program.wait_for_screen(holds(kLetter.size()));
  ASSERT_EQ(program.screen(), kLetter);

  // One line holds the letter and the delay.
  program.type("C 0.5\n");
  program.wait_for_screen(holds(kNote.size()));
  ASSERT_EQ(program.screen(), kNote);
  // While the program waits for the answer, the note is already stored.
  auto stored = [&] { return read_file(song_path(dir)) == kC05; };
  for (auto until = ProgramClock::now() + std::chrono::seconds(30);
       !stored() && ProgramClock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(song_hex(dir), hex_bytes(kC05));

  program.type("n\n");
  RunResult r = program.finish();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kNote);
  EXPECT_EQ(song_hex(dir), hex_bytes(kC05));
}

TEST(Faults, KilledWhileWaitingKeepsTheNotesEntered) {
  TempDir dir;
  RunOptions options = options_in(dir, {}, "C 0.5\ny\nD 1\ny\n");
  options.hold_input_open = true;
  RunningProgram program(kBinary, options);
  const std::string third_letter = kNote + kNote + kLetter;
  program.wait_for_output(
      [&](std::string_view out) { return out.size() >= third_letter.size(); });
  program.kill(SIGKILL);
  RunResult r = program.finish();
  ASSERT_EQ(r.out, third_letter);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(song_hex(dir), hex_bytes(kC05 + kD1));
}

// The notes of a run are written at once; a write that the file size limit
// cuts short keeps the whole records it wrote, and the record it cut short
// is cut off again.
TEST(Faults, WriteCutShortKeepsTheWholeRecordsWritten) {
  const std::string before = kA8625;
  std::string input;
  for (int i = 1; i < 1000; ++i) input += "C 0.5 y ";
  input += "C 0.5 n";
  const struct {
    rlim_t limit;
    int kept;
  } cases[] = {
      {before.size(), 0},                  // nothing written
      {before.size() + 5 * 500 + 2, 500},  // stopped inside note 501
  };
  for (const auto& [limit, kept] : cases) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    TempDir dir;
    write_file(song_path(dir), before);
    RunOptions options = options_in(dir, {}, input);
    options.file_size_limit = limit;
    RunResult r = run_program(kBinary, options);
    EXPECT_EQ(r.exit_status, 3);
    expect_error_line(r.err, "SONG1.DAT");
    EXPECT_NE(
        r.err.find("(" + std::to_string(1000 - kept) + " notes not stored)"),
        std::string::npos)
        << r.err;
    std::string stored = before;
    for (int i = 0; i < kept; ++i) stored += kC05;
    EXPECT_EQ(song_hex(dir), hex_bytes(stored));
  }
}

// A limit met part way through a large piped input: the whole records that
// fit stay, and the message counts the notes read but not stored and says
// that the rest of the input was left unread.
TEST(Faults, LimitMetInALargeInputSaysWhatWasNotStored) {
  std::string input;
  for (int i = 0; i < 20'000; ++i) input += "C 0.5 y ";
  input += "C 0.5 n";
  TempDir dir;
  RunOptions options = options_in(dir, {}, input);
  options.file_size_limit = 1024;
  RunResult r = run_program(kBinary, options);
  EXPECT_EQ(r.exit_status, 3);
  // The first read takes the 65,536 bytes in the pipe: 8,192 notes, of
  // which 204 fit in 1,024 bytes.
  EXPECT_EQ(r.err,
            "songentry: cannot write SONG1.DAT: File too large (7988 notes not "
            "stored; standard input was not read further)\n");
  std::string stored;
  for (int i = 0; i < 204; ++i) stored += kC05;
  EXPECT_EQ(song_hex(dir), hex_bytes(stored));
}

// A song file or directory that the user may not write: the program says
// so before asking anything, and the directory is left as it was.
TEST(Faults, SongFileThatCannotBeOpened) {
  if (is_root() && !find_in_path("setpriv")) {
    GTEST_SKIP() << "running as root and setpriv is not in PATH, so the "
                    "program cannot run as an unprivileged user";
  }
  struct Case {
    const char* what;
    bool file_exists;
  };
  for (Case c : {Case{"read-only song file", true},
                 Case{"directory not writable, no song file", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string before = "keep\n\x01\xff";
    if (c.file_exists) {
      write_file(song_path(dir), before);
      ASSERT_EQ(::chmod(song_path(dir).c_str(), is_root() ? 0644 : 0444), 0);
    }
    // As root, uid 65534 may enter but not write the directory (or the
    // root-owned file); as anyone else the modes alone forbid it.
    ASSERT_EQ(
        ::chmod(dir.path().c_str(), (is_root() || c.file_exists) ? 0755 : 0555),
        0);
    RunOptions options = options_in(dir, {}, "C 0.5 n");
    options.as_nobody = is_root();
    RunResult r = run_program(kBinary, options);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "songentry: cannot open SONG1.DAT: Permission denied\n");
    if (c.file_exists) {
      EXPECT_EQ(song_hex(dir), hex_bytes(before));
    } else {
      EXPECT_FALSE(read_file(song_path(dir)));
    }
  }
}

// Splits a song file into its records; ADD_FAILURE on anything else.
std::vector<std::pair<char, float>> decode_song(std::string_view file) {
  FakeInputFile input{std::string(file)};
  SongReader reader(input);
  std::vector<std::pair<char, float>> notes;
  Note note;
  SongReader::Next next;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
    notes.emplace_back(note.letter, note.delay);
  }
  if (next != SongReader::Next::kEnd) ADD_FAILURE() << reader.error();
  return notes;
}

// Runs at once, each writing many times: every record lands whole, and the
// notes of each run keep their order.
TEST(SongFile, ConcurrentRunsKeepWholeRecordsInOrder) {
  constexpr int kRuns = 4;
  constexpr int kNotes = 2000;
  TempDir dir;
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.emplace_back([&, run] {
      RunOptions options = options_in(dir);
      const char letter = static_cast<char>('A' + run);
      for (int n = 1; n <= kNotes; ++n) {
        options.input += std::string(1, letter) + " " + std::to_string(n) +
                         (n < kNotes ? " y\n" : " n\n");
      }
      // A small pipe makes each run read, and so write, in many pieces.
      options.input_pipe_size = 4096;
      results[run] = run_program(kBinary, options);
    });
  }
  for (std::thread& run : runs) run.join();
  for (const RunResult& r : results) {
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
  }

  std::map<char, std::vector<float>> delays;
  for (auto [letter, delay] :
       decode_song(read_file(song_path(dir)).value_or(""))) {
    delays[letter].push_back(delay);
  }
  std::vector<float> expected;
  for (int n = 1; n <= kNotes; ++n) expected.push_back(static_cast<float>(n));
  ASSERT_EQ(delays.size(), static_cast<size_t>(kRuns));
  for (int run = 0; run < kRuns; ++run) {
    EXPECT_EQ(delays[static_cast<char>('A' + run)], expected)
        << "notes of run " << run;
  }
}

}  // namespace
}  // namespace songentry
