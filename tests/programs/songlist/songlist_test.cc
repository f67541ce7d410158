// songlist as its users meet it: song files written by songentry, damaged
// files, files it may not read, and its command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/blank.h"
#include "support/bits.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongentry = SONGENTRY_BINARY;
const std::string kSonglist = SONGLIST_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;

RunResult songlist(const TempDir& dir, std::vector<std::string> args = {}) {
  return run_in(dir, kSonglist, std::move(args));
}

// Reads songlist's lines back into notes; ADD_FAILURE on a malformed line.
std::vector<std::string> parse_listing(const std::string& out) {
  std::vector<std::string> notes;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line at " << pos;
      break;
    }
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    char letter = line[0];
    size_t shown = 1;
    if (line.rfind("\\\\", 0) == 0) {
      shown = 2;
    } else if (line.rfind("\\x", 0) == 0) {
      letter = static_cast<char>(std::stoi(line.substr(2, 2), nullptr, 16));
      shown = 4;
    }
    if (line.size() <= shown + 1 || line[shown] != ' ') {
      ADD_FAILURE() << "malformed line: " << line;
      continue;
    }
    const std::string delay = line.substr(shown + 1);
    char* rest;
    float value = std::strtof(delay.c_str(), &rest);
    EXPECT_EQ(*rest, '\0') << line;
    notes.push_back(describe_note(letter, bits_of(value)));
  }
  return notes;
}

// Every letter the dialogue can take, with delays of every shape, stored by
// songentry and listed by songlist: the same letters and bits come back.
TEST(Songlist, ListsExactlyWhatSongentryStored) {
  struct Delay {
    std::string text;
    uint32_t bits;
  };
  std::vector<Delay> delays = {
      {"-0", 0x80000000},           {"0", 0x00000000},
      {"1e-45", 0x00000001},        {"7.1e-46", 0x00000001},
      {"-7e-46", 0x80000000},       {"1.17549435e-38", 0x00800000},
      {"3.4028235e38", 0x7F7FFFFF}, {"1e39", 0x7F7FFFFF},
      {"-1e39", 0xFF7FFFFF},        {"8.625", 0x410A0000},
      {".25", 0x3E800000},          {"5.", 0x40A00000},
      {"+3", 0x40400000},           {"1E+2", 0x42C80000},
  };
  // Delays whose stored bytes hold line feeds and carriage returns; the
  // shortest text of a binary32 reads back as it.
  for (uint32_t bits : {0x0A0A0A0Au, 0x0D0D0D0Du, 0x0D0A0D0Au, 0x0A0D0A0Du,
                        0x0000000Au, 0x8000000Du, 0x410A0D0Au, 0x3F0A0000u}) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", float_of(bits));
    delays.push_back({text, bits});
  }

  std::string input;
  std::vector<std::string> expected;
  for (int byte = 0; byte < 256; ++byte) {
    if (is_blank(static_cast<char>(byte))) continue;
    const Delay& delay = delays[expected.size() % delays.size()];
    input += static_cast<char>(byte);
    input += " " + delay.text + " y\n";
    expected.push_back(describe_note(static_cast<char>(byte), delay.bits));
  }
  input.replace(input.size() - 2, 1, "n");  // the last answer
  TempDir dir;
  RunResult entry = run_in(dir, kSongentry, {}, input);
  ASSERT_EQ(entry.exit_status, 0) << entry.err;
  const std::string song = dir.file("SONG1.DAT");
  const std::string stored = read_file(song).value_or("");
  struct stat before;
  ASSERT_EQ(::stat(song.c_str(), &before), 0);

  RunResult list = songlist(dir);
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(parse_listing(list.out), expected);
  for (unsigned char c : list.out) {
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "raw byte in output";
  }

  RunResult count = songlist(dir, {"--count"});
  EXPECT_EQ(count.exit_status, 0);
  EXPECT_EQ(count.out, std::to_string(expected.size()) + "\n");

  RunResult csv = songlist(dir, {"--csv", "SONG1.DAT"});
  EXPECT_EQ(csv.exit_status, 0);
  EXPECT_EQ(csv.out.rfind("letter,delay\n", 0), 0u);
  EXPECT_NE(csv.out.find("\n\",\","), std::string::npos);

  // Listing never changes the file.
  struct stat after;
  ASSERT_EQ(::stat(song.c_str(), &after), 0);
  EXPECT_EQ(read_file(song), stored);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Damage: the notes before it are listed, then one message names the file,
// the byte offset and what is wrong.
TEST(Songlist, ReportsDamageAfterTheWholeRecordsBefore) {
  const std::string kC05("C\x00\x00\x00\x3F", 5);
  const std::string kBlankLetter =
      "a blank byte (0x%s) where a note's letter should be; songentry never "
      "stores one, so the file is damaged or not a song file";
  auto torn = [](int bytes) {
    return "the file ends inside a record, after " + std::to_string(bytes) +
           " of its bytes (a torn record)";
  };
  struct Case {
    std::string what;
    std::string content;
    std::vector<std::string> options;
    std::string out;
    std::string problem;
  };
  std::vector<Case> cases;
  for (int bytes = 1; bytes <= 4; ++bytes) {
    cases.push_back({"torn tail of " + std::to_string(bytes),
                     kC05 + kC05 + std::string("D\x00\x00\x80", bytes),
                     {},
                     "C 0.5\nC 0.5\n",
                     "byte offset 10: " + torn(bytes)});
  }
  auto blank = [&](const char* hex) {
    std::string text = kBlankLetter;
    text.replace(text.find("%s"), 2, hex);
    return text;
  };
  cases.push_back({"stray CR LF at the end",
                   kC05 + "\r\n",
                   {},
                   "C 0.5\n",
                   "byte offset 5: " + blank("0D")});
  cases.push_back({"blank letter",
                   " \x00\x00\x00\x3F" + kC05,
                   {},
                   "",
                   "byte offset 0: " + blank("20")});
  cases.push_back(
      {"counted", kC05 + "D", {"--count"}, "1\n", "byte offset 5: " + torn(1)});
  cases.push_back({"as CSV",
                   kC05 + "\t",
                   {"--csv"},
                   "letter,delay\nC,0.5\n",
                   "byte offset 5: " + blank("09")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("tune.dat"), c.content);
    std::vector<std::string> args = c.options;
    args.push_back("tune.dat");
    RunResult r = songlist(dir, args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "songlist: tune.dat: " + c.problem + "\n");
    EXPECT_EQ(read_file(dir.file("tune.dat")), c.content);
  }
}

// A MIDI file, or songlist's own text, given where a song file is asked
// for is said to be what it is, with the program that reads it, by each
// program that reads song files; songentry adds nothing to it.
TEST(Songlist, FilesTakenForSongFilesAreSaidToBeWhatTheyAre) {
  TempDir dir;
  write_file(dir.file("SONG1.DAT"), std::string("C\x00\x00\x00\x3F", 5));
  ASSERT_EQ(run_in(dir, kSongexport, {"-o", "tune.mid"}).exit_status, 0);
  write_file(dir.file("tune.txt"), songlist(dir).out);
  const struct {
    const char* file;
    std::string said;
  } files[] = {
      {"tune.mid", "this is a MIDI file, not a song file; songimport reads it"},
      {"tune.txt",
       "this is text as songlist prints it, not a song file; songimport reads "
       "it"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string before = read_file(dir.file(f.file)).value_or("");
    const struct {
      std::string binary;
      std::vector<std::string> args;
      int status;
    } runs[] = {
        {kSonglist, {f.file}, 1},
        {kSongexport, {"-t", "abc", f.file}, 1},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.binary);
      RunResult r = run_in(dir, run.binary, run.args);
      EXPECT_EQ(r.exit_status, run.status) << r.err;
      EXPECT_NE(r.err.find(std::string(f.file) + ": " + f.said),
                std::string::npos)
          << r.err;
    }
    TempDir entry;
    write_file(entry.file("SONG1.DAT"), before);
    RunResult r = run_in(entry, kSongentry, {}, "C 1 n");
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_NE(r.err.find("SONG1.DAT: " + f.said), std::string::npos) << r.err;
    EXPECT_EQ(read_file(entry.file("SONG1.DAT")), before);
    EXPECT_EQ(read_file(dir.file(f.file)), before);
  }
}

TEST(Songlist, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a prefix of standard output
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "Usage: songlist [--count | --csv] [FILE]\n", ""},
      {{"--count", "--help"}, 0, "Usage: songlist", ""},
      {{"--version"}, 0, "songlist 1.0.0\n", ""},
      {{"--all"},
       2,
       "",
       "songlist: unknown option '--all' (see 'songlist "
       "--help')\n"},
      {{"-c"},
       2,
       "",
       "songlist: unknown option '-c' (see 'songlist --help')\n"},
      {{"--count", "--csv"},
       2,
       "",
       "songlist: --count and --csv cannot be used together\n"},
      {{"a.dat", "b.dat"},
       2,
       "",
       "songlist: unexpected argument 'b.dat'; songlist lists one song file "
       "(see 'songlist --help')\n"},
      {{},
       3,
       "",
       "songlist: cannot open SONG1.DAT: No such file or directory\n"},
      {{"--", "--count"},
       3,
       "",
       "songlist: cannot open --count: No such file or directory\n"},
      {{"."},
       3,
       "",
       "songlist: cannot read .: it is a directory, and a song file is a "
       "regular file, a FIFO or a pipe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    TempDir dir;
    RunResult r = songlist(dir, c.args);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Songlist, FileItMayNotRead) {
  if (::geteuid() == 0 && !find_in_path("setpriv")) {
    GTEST_SKIP() << "running as root and setpriv is not in PATH, so songlist "
                    "cannot run as an unprivileged user";
  }
  TempDir dir;
  write_file(dir.file("SONG1.DAT"), std::string("C\x00\x00\x00\x3F", 5));
  ASSERT_EQ(::chmod(dir.file("SONG1.DAT").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  RunOptions options = options_in(dir);
  options.as_nobody = ::geteuid() == 0;
  if (!options.as_nobody) {
    ASSERT_EQ(::chmod(dir.file("SONG1.DAT").c_str(), 0), 0);
  }
  RunResult r = run_program(kSonglist, options);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "songlist: cannot open SONG1.DAT: Permission denied\n");
}

TEST(Songlist, OutputThatCannotBeWritten) {
  TempDir dir;
  write_file(dir.file("SONG1.DAT"), std::string("C\x00\x00\x00\x3F", 5));
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"--count"}, {"--csv"}, {"--version"}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    RunOptions options = options_in(dir, args);
    options.closed_descriptors = {STDOUT_FILENO};
    RunResult r = run_program(kSonglist, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "songlist: cannot write standard output: Bad file descriptor\n");
  }
}

// A file of zero bytes holds notes of letter 0x00 and delay 0; a large one,
// made sparse so that it costs no disk, is read in the same memory as a
// small one.
TEST(Songlist, LargeFileIsReadInSmallMemory) {
  TempDir dir;
  write_file(dir.file("small.dat"), std::string(5, '\0'));
  const off_t kNotes = 16 << 20;
  write_file(dir.file("large.dat"), "");
  ASSERT_EQ(::truncate(dir.file("large.dat").c_str(), kNotes * 5), 0);

  RunResult small = songlist(dir, {"--count", "small.dat"});
  RunResult large = songlist(dir, {"--count", "large.dat"});
  EXPECT_EQ(small.out, "1\n");
  EXPECT_EQ(large.out, std::to_string(kNotes) + "\n");
  EXPECT_EQ(large.exit_status, 0);
  // 80 MiB of file; any growth with its size would show.
  EXPECT_LT(large.max_rss_kib - small.max_rss_kib, 4 * 1024)
      << small.max_rss_kib << " KiB for one note, " << large.max_rss_kib
      << " KiB for " << kNotes;
}

// A device may never end and a directory holds no notes: both are refused
// at once. A pipe is read as a stream, to its end.
TEST(Songlist, DevicesAreRefusedPipesRead) {
  for (const std::string& program : {kSonglist, kSongexport}) {
    SCOPED_TRACE(program);
    RunOptions options;
    options.args = {"/dev/zero"};
    if (program == kSongexport) {
      options.args = {"-t", "abc", "/dev/zero"};
    }
    options.timeout = std::chrono::seconds(10);
    RunResult r = run_program(program, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(": cannot read /dev/zero: it is a character device, "
                         "and a song file is a regular file, a FIFO or a "
                         "pipe\n"),
              std::string::npos)
        << r.err;
  }
  RunOptions options;
  options.args = {"/dev/stdin"};
  options.input = std::string("C\0\0\0?D\0\0\0@", 10);
  RunResult r = run_program(kSonglist, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "C 0.5\nD 2\n");
}

}  // namespace
}  // namespace songentry
