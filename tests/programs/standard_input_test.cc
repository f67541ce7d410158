// The conventions of command-line tools that every program keeps: a song
// file operand of "-" is standard input for the programs that read one
// (songlist, songexport, songplay), as for cat, and -h is --help.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongentry = SONGENTRY_BINARY;
const std::string kSonglist = SONGLIST_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;
const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kSongedit = SONGEDIT_BINARY;
const std::string kSongplay = SONGPLAY_BINARY;

// C 0.5, A 1, then E 2 torn after 3 of its bytes.
const std::string kSong(
    "C\x00\x00\x00\x3f"
    "A\x00\x00\x80\x3f",
    10);
const std::string kTorn = kSong + std::string("E\x00\x00", 3);
// What a file named "-" holds, which "-" must not read: D 3.
const std::string kDecoy("D\x00\x00\x40\x40", 5);

struct Reader {
  const std::string* binary;
  // The arguments before the song file. songexport's title is the file's
  // name, and standard input has none: the run on the named file gives it
  // --title "".
  std::vector<std::string> args;
  std::vector<std::string> named_extra;
};

const Reader kReaders[] = {
    {&kSonglist, {}, {}},
    {&kSonglist, {"--csv"}, {}},
    {&kSongexport, {"-t", "abc"}, {"--title", ""}},
    {&kSongexport, {"-t", "musicxml", "-o", "out.xml"}, {"--title", ""}},
    {&kSongplay, {"--device", "null"}, {}},
};

std::vector<std::string> joined(std::vector<std::string> a,
                                const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void expect_same_run(const RunResult& got, const RunResult& want) {
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.exit_status, want.exit_status);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
}

// A piped song read through "-" (also after "--") is the song file read by
// name, whatever a file called "-" holds; a torn one is said to be
// standard input's.
TEST(StandardInput, DashReadsThePipeAsTheNamedFileIsRead) {
  for (const Reader& reader : kReaders) {
    for (const std::string& song : {kSong, kTorn}) {
      TempDir dir;
      write_file(dir.file("SONG1.DAT"), song);
      write_file(dir.file("-"), kDecoy);
      const RunResult named = run_in(
          dir, *reader.binary,
          joined(joined(reader.args, reader.named_extra), {"SONG1.DAT"}));
      const std::string named_out = read_file(dir.file("out.xml")).value_or("");
      for (const std::vector<std::string>& dash :
           {std::vector<std::string>{"-"}, {"--", "-"}}) {
        RunOptions options = options_in(dir, joined(reader.args, dash));
        options.input = song;
        const RunResult piped = run_program(*reader.binary, options);
        SCOPED_TRACE(*reader.binary + " " + dash.back() +
                     (song == kTorn ? " (torn)" : ""));
        RunResult want = named;
        const size_t at = want.err.find("SONG1.DAT");
        if (at != std::string::npos) {
          want.err.replace(at, 9, "standard input");
        }
        expect_same_run(piped, want);
        EXPECT_EQ(read_file(dir.file("out.xml")).value_or(""), named_out);
        if (song == kTorn) {
          EXPECT_NE(piped.err.find(": standard input: byte offset 10: "),
                    std::string::npos)
              << piped.err;
        }
      }
      EXPECT_EQ(read_file(dir.file("-")), kDecoy);
    }
  }
}

// Standard input redirected from a regular file is read from its start,
// and a terminal or a closed standard input is refused as a device is.
TEST(StandardInput, DashReadsARedirectedFileAndRefusesWhatIsNoSongFile) {
  TempDir dir;
  write_file(dir.file("SONG1.DAT"), kSong);
  RunOptions redirected =
      options_in(dir, {"-c", "exec \"$0\" - <SONG1.DAT", kSonglist});
  const RunResult from_file = run_program("/bin/sh", redirected);
  EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
  EXPECT_EQ(from_file.out, "C 0.5\nA 1\n");

  RunOptions closed = options_in(dir, {"-"});
  closed.closed_descriptors = {0};
  const RunResult none = run_program(kSonglist, closed);
  EXPECT_EQ(none.exit_status, 3);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("songlist: cannot read standard input: it is ", 0),
            0u)
      << none.err;

  TerminalProgram terminal(kSonglist, dir.path(), std::chrono::seconds(60),
                           {"-"});
  const RunResult at_terminal = terminal.finish();
  EXPECT_EQ(at_terminal.exit_status, 3);
  EXPECT_NE(at_terminal.out.find("songlist: cannot read standard input: it "
                                 "is a character device"),
            std::string::npos)
      << at_terminal.out;
}

// -h is --help in every program, and wins as --help does; as a value it
// is a value.
TEST(StandardInput, DashHIsHelpInEveryProgram) {
  for (const std::string* binary : {&kSongentry, &kSonglist, &kSongexport,
                                    &kSongimport, &kSongedit, &kSongplay}) {
    SCOPED_TRACE(*binary);
    TempDir dir;
    const RunResult help = run_in(dir, *binary, {"--help"});
    ASSERT_EQ(help.exit_status, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"},
                                                 {"--bogus", "-h"},
                                                 {"-h", "x", "y"}}) {
      const RunResult h = run_in(dir, *binary, args);
      EXPECT_EQ(h.exit_status, 0);
      EXPECT_EQ(h.out, help.out);
      EXPECT_EQ(h.err, "");
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
  TempDir dir;
  write_file(dir.file("SONG1.DAT"), kSong);
  const RunResult named_h = run_in(dir, kSongexport, {"-t", "abc", "-o", "-h"});
  EXPECT_EQ(named_h.exit_status, 0) << named_h.err;
  EXPECT_NE(read_file(dir.file("-h")).value_or("").find("T:SONG1\n"),
            std::string::npos);
}

}  // namespace
}  // namespace songentry
