// songimport as its users meet it: songlist's output read back to the same
// bytes, the three ways of writing the song file, input refused whole, a
// lock held by another process or missing altogether, and SIGKILL during a
// replacement.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/blank.h"
#include "songfile/note.h"
#include "songfile/note_text.h"
#include "songfile/song_record.h"
#include "support/bits.h"
#include "support/failing_calls.h"
#include "support/fake_system.h"
#include "support/no_locks.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kSonglist = SONGLIST_BINARY;

// Every letter songentry can store (all bytes but the blanks) with delays
// that are hard to show and read back: subnormals, both zeros, the largest
// finite values, neighbours of powers of two and of ties, bytes that are
// line ends, and NaN and infinities with songlist's bits; then random bits.
std::string every_kind_of_note() {
  const uint32_t delays[] = {
      0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF, 0x00800000,
      0x00800001, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0x3F7FFFFF, 0x3F800001,
      0x4B7FFFFF, 0x4B800000, 0x4B800001, 0x3DCCCCCD, 0x0A0D0A0D, 0x0D0A0D0A,
      0x0A0A0A0A, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000};
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    const char letter = static_cast<char>(byte);
    if (is_blank(letter)) continue;
    for (uint32_t bits : delays)
      append_record({letter, float_of(bits)}, &bytes);
  }
  std::mt19937 random(7);
  for (int i = 0; i < 5000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(random());
    if ((bits & 0x7F800000) == 0x7F800000) continue;  // payloads are lost
    append_record({static_cast<char>('!' + i % 94), float_of(bits)}, &bytes);
  }
  return bytes;
}

// songlist F | songimport --replace -o G makes G the same bytes as F, in
// lines and in CSV; into a missing G as well.
TEST(Songimport, ListedSongReadsBackToTheSameBytes) {
  TempDir dir;
  const std::string song = every_kind_of_note();
  write_file(dir.file("F"), song);
  for (const char* format : {"", "--csv"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> list_args = {"F"};
    if (*format != '\0') list_args.insert(list_args.begin(), format);
    RunResult listed = run_in(dir, kSonglist, list_args);
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    for (const char* mode : {"--replace", "--append"}) {
      write_file(dir.file("G"), std::string(mode) == "--replace" ? "old" : "");
      std::vector<std::string> args = {mode, "-o", "G"};
      if (*format != '\0') args.push_back(format);
      RunResult r = run_in(dir, kSongimport, args, listed.out);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(read_file(dir.file("G")) == song) << mode;
    }
  }
}

// A NaN's payload is not listed, so it comes back as songlist's NaN.
TEST(Songimport, NanComesBackWithoutItsPayload) {
  TempDir dir;
  write_file(dir.file("F"), stored_records({{'N', float_of(0x7FC00001)},
                                            {'M', float_of(0xFF800001)}}));
  RunResult listed = run_in(dir, kSonglist, {"F"});
  EXPECT_EQ(listed.out, "N nan\nM -nan\n");
  RunResult r = run_in(dir, kSongimport, {"-o", "G"}, listed.out);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(hex_bytes(read_file(dir.file("G")).value_or("")),
            hex_bytes(stored_records(
                {{'N', float_of(0x7FC00000)}, {'M', float_of(0xFFC00000)}})));
}

// Without --append or --replace only a missing or empty file is written.
TEST(Songimport, CreatesOnlyAMissingOrEmptyFile) {
  TempDir dir;
  const std::string c = stored_records({{'C', 1}});
  RunResult r = run_in(dir, kSongimport, {}, "C 1\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(song_path(dir)) == c);
  EXPECT_EQ(stat_of(song_path(dir)).st_mode & 07777, 0600u);

  write_file(dir.file("empty"), "");
  ::chmod(dir.file("empty").c_str(), 0640);
  r = run_in(dir, kSongimport, {"-oempty"}, "C 1\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(read_file(dir.file("empty")) == c);
  EXPECT_EQ(stat_of(dir.file("empty")).st_mode & 07777, 0640u);

  const ino_t inode = stat_of(song_path(dir)).st_ino;
  r = run_in(dir, kSongimport, {}, "D 2\n");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "songimport: SONG1.DAT is not empty; --append adds the notes "
            "after those in it, --replace replaces it\n");
  EXPECT_TRUE(read_file(song_path(dir)) == c);
  EXPECT_EQ(stat_of(song_path(dir)).st_ino, inode);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"SONG1.DAT", "empty"}));
}

// --append runs the checks of a songentry run: a torn tail is cut off and
// said so, a damaged file refused untouched.
TEST(Songimport, AppendRepairsATornTailAndRefusesDamage) {
  TempDir dir;
  const std::string before = stored_records({{'C', 1}, {'D', 2}});
  write_file(song_path(dir), before + "E\x01");
  RunResult r = run_in(dir, kSongimport, {"--append"}, "F 3\nG 4\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "songimport: SONG1.DAT: byte offset 10: removed a torn record of "
            "2 bytes at the end of the file, left by a run stopped while "
            "writing\n");
  EXPECT_EQ(hex_bytes(read_file(song_path(dir)).value_or("")),
            hex_bytes(before + stored_records({{'F', 3}, {'G', 4}})));

  const std::string damaged = before + std::string(" \0\0\0\0", 5) + before;
  write_file(song_path(dir), damaged);
  r = run_in(dir, kSongimport, {"--append"}, "F 3\n");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_NE(r.err.find("SONG1.DAT: byte offset 10: "), std::string::npos)
      << r.err;
  EXPECT_TRUE(read_file(song_path(dir)) == damaged);
}

// --replace swaps in a new file with the old one's mode, and keeps the old
// one as SONG1.DAT~, in place of an older backup; no temporary file stays.
TEST(Songimport, ReplaceKeepsTheModeAndTheOldFile) {
  TempDir dir;
  const std::string old = stored_records({{'C', 1}, {'D', 2}});
  write_file(song_path(dir), old);
  ::chmod(song_path(dir).c_str(), 0640);
  write_file(dir.file("SONG1.DAT~"), "an older backup");
  const ino_t inode = stat_of(song_path(dir)).st_ino;
  RunResult r = run_in(dir, kSongimport, {"--replace"}, "X 7\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(song_path(dir)) == stored_records({{'X', 7}}));
  EXPECT_EQ(stat_of(song_path(dir)).st_mode & 07777, 0640u);
  EXPECT_NE(stat_of(song_path(dir)).st_ino, inode);
  EXPECT_TRUE(read_file(dir.file("SONG1.DAT~")) == old);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"SONG1.DAT", "SONG1.DAT~"}));

  // Run as root, the new file keeps the old one's owner and group too.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(song_path(dir).c_str(), 65534, 65534), 0);
    r = run_in(dir, kSongimport, {"--replace"}, "Y 8\n");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(stat_of(song_path(dir)).st_uid, 65534u);
    EXPECT_EQ(stat_of(song_path(dir)).st_gid, 65534u);
    EXPECT_EQ(stat_of(song_path(dir)).st_mode & 07777, 0640u);
  } else {
    std::cout << "not root: the owner and group kept are not checked\n";
  }

  // A missing file is created, with no backup of nothing.
  TempDir fresh;
  r = run_in(fresh, kSongimport, {"--replace"}, "X 7\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(stat_of(song_path(fresh)).st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(fresh.path()), (std::set<std::string>{"SONG1.DAT"}));
}

// A new file that cannot be written whole (the file size limit, a folder
// the user may not write in) leaves the old one as it was, and nothing
// beside it.
TEST(Songimport, ReplaceThatCannotBeWrittenChangesNothing) {
  const std::string old = stored_records({{'C', 1}});
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "D 2\n";
  {
    TempDir dir;
    write_file(song_path(dir), old);
    RunOptions options = options_in(dir, {"--replace"}, text);
    options.file_size_limit = 4096;
    RunResult r = run_program(kSongimport, options);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err,
              "songimport: cannot write a new SONG1.DAT beside it: File too "
              "large\n");
    EXPECT_TRUE(read_file(song_path(dir)) == old);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SONG1.DAT"});
  }
  if (!find_in_path("setpriv")) {
    GTEST_SKIP() << "setpriv is not installed: the folder's permission is "
                    "not checked";
  }
  TempDir dir;
  write_file(song_path(dir), old);
  ::chmod(song_path(dir).c_str(), 0666);
  ::chmod(dir.path().c_str(), 0755);
  RunOptions options = options_in(dir, {"--replace"}, "X 7\n");
  options.as_nobody = true;
  RunResult r = run_program(kSongimport, options);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "songimport: cannot write a new SONG1.DAT beside it: Permission "
            "denied\n");
  EXPECT_TRUE(read_file(song_path(dir)) == old);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SONG1.DAT"});
}

// A song file reached through a symbolic link: the file is replaced, the
// link stays, and the backup is kept beside the file.
TEST(Songimport, ReplaceThroughASymbolicLinkReplacesTheFile) {
  TempDir dir;
  const std::string old = stored_records({{'C', 1}});
  ASSERT_EQ(::mkdir(dir.file("songs").c_str(), 0700), 0);
  write_file(dir.file("songs/tune.dat"), old);
  ASSERT_EQ(::symlink("songs/tune.dat", song_path(dir).c_str()), 0);
  RunResult r = run_in(dir, kSongimport, {"--replace"}, "X 7\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  struct stat link = {};
  ASSERT_EQ(::lstat(song_path(dir).c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_TRUE(read_file(dir.file("songs/tune.dat")) ==
              stored_records({{'X', 7}}));
  EXPECT_TRUE(read_file(dir.file("songs/tune.dat~")) == old);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"SONG1.DAT", "songs"}));
}

// A line that is not a note refuses the whole input, whatever the mode:
// one message naming the input and the line, status 1, the file as it was.
TEST(Songimport, BadLineImportsNothing) {
  const std::string old = stored_records({{'C', 1}});
  struct Case {
    std::vector<std::string> args;
    bool file_there;
    std::string input_name;
  } cases[] = {
      {{"notes.txt"}, false, "notes.txt"},
      {{"--append", "notes.txt"}, true, "notes.txt"},
      {{"--replace", "--", "notes.txt"}, true, "notes.txt"},
      {{"--replace", "-"}, true, "standard input"},
      {{"--append"}, false, "standard input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.input_name);
    TempDir dir;
    const std::string text = "C 1\nD 2\n\nE\n";
    write_file(dir.file("notes.txt"), text);
    if (c.file_there) write_file(song_path(dir), old);
    RunResult r = run_in(dir, kSongimport, c.args, text);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "songimport: " + c.input_name +
                         ":4: found \"E\", expected a blank and a delay after "
                         "the letter\n");
    EXPECT_EQ(r.out, "");
    if (c.file_there) {
      EXPECT_TRUE(read_file(song_path(dir)) == old);
      EXPECT_EQ(names_in(dir.path()),
                (std::set<std::string>{"SONG1.DAT", "notes.txt"}));
    } else {
      EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"notes.txt"}));
    }
  }
}

TEST(Songimport, InputThatCannotBeReadAndBadArguments) {
  TempDir dir;
  RunResult r = run_in(dir, kSongimport, {"missing.txt"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "songimport: cannot open missing.txt: No such file or directory\n");
  r = run_in(dir, kSongimport, {"--append", "--replace"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "songimport: --append and --replace cannot be used together\n");
  r = run_in(dir, kSongimport, {"-o"});
  EXPECT_EQ(r.exit_status, 2);
  r = run_in(dir, kSongimport, {"a", "b"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

// An input that is a device or a directory is refused before anything is
// read (/dev/zero would otherwise be read until memory runs out); a FIFO
// is read to its end, as a pipe is.
TEST(Songimport, InputOfAnotherKindIsRefusedAndAFifoIsRead) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  const struct {
    std::string input;
    std::string kind;
  } refused[] = {
      {"/dev/zero", "a character device"},
      {"folder", "a directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.input);
    RunResult r = run_in(dir, kSongimport, {c.input});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err,
              "songimport: cannot read " + c.input + ": it is " + c.kind +
                  ", and an input is a regular file, a FIFO or a pipe\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});
  }
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  RunResult r = run_in(
      dir, "/bin/sh", {"-c", "echo 'C 0.5' > fifo & " + kSongimport + " fifo"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("SONG1.DAT")), stored_records({{'C', 0.5f}}));
}

// Input without bounds never aborts songimport: a line longer than any
// note is refused at its first bytes, in small memory, and notes more than
// the memory holds end the run with a message; nothing is written either
// way.
TEST(Songimport, UnboundedInputIsRefusedNotAborted) {
  TempDir dir;
  RunOptions options =
      options_in(dir, {"-c", "head -c 400000000 /dev/zero | tr '\\0' C | '" +
                                 kSongimport + "'"});
  RunResult r = run_program("/bin/sh", options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "songimport: standard input:1: found \"" +
                       std::string(40, 'C') +
                       "...\", a line longer than 4096 bytes, which no note "
                       "is\n");
  EXPECT_LT(r.max_rss_kib, 64 * 1024);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address "
                    "space than the limit leaves";
  }
  // 75 million notes to append, under a limit of 150 MB of address space
  // (an import into a new file or a replacement stages its notes in the
  // new file, and so never runs out: see StagedImportRunsInSmallMemory).
  options = options_in(dir, {"-c",
                             "yes 'C 1' | head -c 300000000 | (ulimit -v "
                             "150000; exec '" +
                                 kSongimport + "' --append)"});
  r = run_program("/bin/sh", options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "songimport: out of memory; the run stopped there\n");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

// A replacement waits for the run that holds the lock, says so, and then
// replaces the file as that run left it: the note it wrote is in the backup.
TEST(Songimport, ReplaceWaitsForTheLock) {
  TempDir dir;
  const std::string old = stored_records({{'C', 1}});
  write_file(song_path(dir), old);
  HeldLock lock(song_path(dir));
  ASSERT_TRUE(lock.ok());
  RunOptions options = options_in(dir, {"--replace"}, "X 7\n");
  options.timeout = std::chrono::seconds(20);
  RunningProgram program(kSongimport, options);
  const std::string waiting = "songimport: waiting for process " +
                              std::to_string(::getpid()) +
                              " to finish writing SONG1.DAT\n";
  ASSERT_TRUE(program.wait_for_error(
      [&](std::string_view err) { return err == waiting; }));
  EXPECT_TRUE(read_file(song_path(dir)) == old);
  ASSERT_TRUE(lock.write(stored_records({{'D', 2}})));
  lock.release();
  RunResult r = program.finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, waiting);
  EXPECT_TRUE(read_file(song_path(dir)) == stored_records({{'X', 7}}));
  EXPECT_TRUE(read_file(dir.file("SONG1.DAT~")) ==
              stored_records({{'C', 1}, {'D', 2}}));
}

// Whether the file is empty is decided under the lock: a run that holds it
// on an empty file and writes a note before it lets go leaves a file that
// is no longer empty, and the import is refused, not added after the note.
TEST(Songimport, CreateLooksAtTheFileUnderTheLock) {
  TempDir dir;
  HeldLock lock(song_path(dir));
  ASSERT_TRUE(lock.ok());
  RunOptions options;
  options.cwd = dir.path();
  options.input = "X 7\n";
  options.timeout = std::chrono::seconds(20);
  RunningProgram program(kSongimport, options);
  const std::string waiting = "songimport: waiting for process " +
                              std::to_string(::getpid()) +
                              " to finish writing SONG1.DAT\n";
  ASSERT_TRUE(program.wait_for_error(
      [&](std::string_view err) { return err == waiting; }));
  const std::string note = stored_records({{'D', 2}});
  ASSERT_TRUE(lock.write(note));
  lock.release();
  RunResult r = program.finish();
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err, waiting +
                       "songimport: SONG1.DAT is not empty; --append adds "
                       "the notes after those in it, --replace replaces it\n");
  EXPECT_EQ(hex_bytes(read_file(song_path(dir)).value_or("")), hex_bytes(note));
}

// On a file system without locks --replace is refused unless forced; an
// append goes on with songentry's warning.
TEST(Songimport, NoLocksRefuseReplaceUnlessForced) {
  TempDir dir;
  const std::string old = stored_records({{'C', 1}});
  write_file(song_path(dir), old);
  // Runs songimport with `args` on a file system without locks.
  auto without_locks = [&](std::vector<std::string> args) {
    std::vector<std::string> command = no_locks_environment();
    command.push_back(kSongimport);
    command.insert(command.end(), args.begin(), args.end());
    return run_in(dir, "/usr/bin/env", command, "X 7\n");
  };
  RunResult r = without_locks({"--replace"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "songimport: cannot lock SONG1.DAT (No locks available), so a "
            "note another run adds while it is replaced would be lost; "
            "--force replaces it all the same\n");
  EXPECT_TRUE(read_file(song_path(dir)) == old);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SONG1.DAT"});

  r = without_locks({"--replace", "--force"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "songimport: SONG1.DAT cannot be locked (No locks available); "
            "replacing it all the same, as --force asks\n");
  EXPECT_TRUE(read_file(song_path(dir)) == stored_records({{'X', 7}}));
  EXPECT_TRUE(read_file(dir.file("SONG1.DAT~")) == old);
}

// A songentry run that opened the song file before a replacement, and
// appends after it, appends to the new file, not to the old one, now the
// backup: under its lock it looks whether its file still has the name.
TEST(Songimport, RunOpenAcrossAReplacementAppendsToTheNewFile) {
  TempDir dir;
  RunOptions options = options_in(dir);
  options.hold_input_open = true;
  options.timeout = std::chrono::seconds(20);
  RunningProgram entry(SONGENTRY_BINARY, options);
  entry.feed("A 1 y ");
  ASSERT_TRUE(entry.wait_for_output([](std::string_view out) {
    return out.find("another note (y/n)? ") != std::string_view::npos;
  }));
  RunResult r = run_in(dir, kSongimport, {"--replace"}, "X 9\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  entry.feed("B 2 n");
  EXPECT_EQ(entry.finish().exit_status, 0);
  EXPECT_EQ(hex_bytes(read_file(song_path(dir)).value_or("")),
            hex_bytes(stored_records({{'X', 9}, {'B', 2}})));
  EXPECT_TRUE(read_file(dir.file("SONG1.DAT~")) == stored_records({{'A', 1}}));
}

// A long tune: `notes` notes as stored, as listed and as songlist --csv
// lists them.
struct LongTune {
  std::string records, text, csv;
};
LongTune long_tune(int notes) {
  LongTune tune;
  tune.csv = kCsvHeader;
  ShownDelays shown;
  for (int i = 0; i < notes; ++i) {
    const Note note{static_cast<char>("ABCDEFG,\\\\"[i % 9]),
                    static_cast<float>(i % 1000) / 8};
    append_record(note, &tune.records);
    append_shown_note(note, shown, &tune.text);
    append_csv_row(note, shown, &tune.csv);
  }
  return tune;
}

// A tune of any length is imported in small memory: the text is read a
// line at a time and each note staged in the new song file as it is read,
// so that two million notes (16 MB of text, 12 MB of records) take no more
// room than a few.
TEST(Songimport, StagedImportRunsInSmallMemory) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory";
  }
  if (::access(kGnuTime, X_OK) != 0) {
    if (std::getenv("SONGENTRY_CI") != nullptr) {
      FAIL() << "missing: " << kGnuTime << " (tools/install-deps.sh)";
    }
    GTEST_SKIP() << "missing: " << kGnuTime << ", which measures the peak";
  }
  TempDir dir;
  {
    // Dropped before the runs: a child process counts the pages it shares
    // with this one until its exec.
    const LongTune tune = long_tune(2'000'000);
    write_file(dir.file("tune.txt"), tune.text);
    write_file(dir.file("tune.csv"), tune.csv);
    write_file(dir.file("tune.dat"), tune.records);
  }
  // The replacement writes a tune header with the notes.
  const std::vector<std::string> cases[] = {
      {"tune.txt"},
      {"--replace", "--title", "Long", "tune.txt"},
      {"--csv", "tune.csv"}};
  // Each into a file of its own, read only after the runs.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].back() + (i == 1 ? " --replace" : ""));
    std::vector<std::string> args = {"-o", "out" + std::to_string(i)};
    args.insert(args.end(), cases[i].begin(), cases[i].end());
    if (i == 1) write_file(dir.file(args[1]), stored_records({{'O', 1}}));
    RunResult r = run_in(dir, kGnuTime, under_gnu_time(kSongimport, args));
    const long peak = take_gnu_time_peak(&r);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 16 * 1024);
    std::cout << cases[i].back() << ": " << peak << " KiB peak\n";
  }
  const std::optional<std::string> records = read_file(dir.file("tune.dat"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(read_file(dir.file("out" + std::to_string(i))) == records) << i;
  }
  EXPECT_EQ(read_file(dir.file("out1.tune")), "title Long\n");
}

// A run stopped while its notes are staged (by SIGKILL or SIGTERM, with
// the new file unnamed or, where the file system has no unnamed files,
// named ".SONG1.DAT.XXXXXX") leaves the song file as it was, and no file
// behind but the named one a SIGKILL gives no chance to remove.
TEST(Songimport, StoppedWhileStagingLeavesTheOldFile) {
  const LongTune tune = long_tune(400'000);
  const std::string old = stored_records({{'O', 1}});
  for (bool unnamed : {true, false}) {
    for (int signal : {SIGKILL, SIGTERM}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + ", signal " +
                   std::to_string(signal));
      TempDir dir;
      write_file(song_path(dir), old);
      std::vector<std::string> args;
      if (!unnamed) {
        args = failing_calls_environment("none", 0);
        args.push_back("NO_TMPFILE=1");
      }
      args.insert(args.end(), {kSongimport, "--replace"});
      RunOptions options = options_in(dir, args);
      options.hold_input_open = true;
      options.timeout = std::chrono::seconds(30);
      RunningProgram program("/usr/bin/env", options);
      program.feed(tune.text);
      // Half the text read: its notes are in the new file, the rest not.
      const auto deadline = ProgramClock::now() + std::chrono::seconds(20);
      while (program.input_taken() < tune.text.size() / 2 &&
             ProgramClock::now() < deadline) {
        program.run_until(ProgramClock::now() + std::chrono::milliseconds(5));
      }
      ASSERT_GE(program.input_taken(), tune.text.size() / 2);
      std::vector<std::string> temps;
      for (const std::string& name : names_in(dir.path())) {
        if (name.rfind(".SONG1.DAT.", 0) == 0) temps.push_back(name);
      }
      if (unnamed) {
        EXPECT_TRUE(temps.empty());
      } else {
        ASSERT_EQ(temps.size(), 1u);
        EXPECT_GT(stat_of(dir.file(temps[0])).st_size, 0);
      }
      program.kill(signal);
      const RunResult r = program.finish();
      EXPECT_EQ(r.signal, signal);
      EXPECT_TRUE(read_file(song_path(dir)) == old);
      std::set<std::string> left = {"SONG1.DAT"};
      if (!unnamed && signal == SIGKILL) left.insert(temps[0]);
      EXPECT_EQ(names_in(dir.path()), left);
    }
  }
}

// A disk that fills up while the notes are staged, or refuses their flush,
// leaves the song file as it was (or not made), with no backup and no
// temporary file, and says why.
TEST(Songimport, FullDiskWhileStagingReplacesNothing) {
  const LongTune tune = long_tune(100'000);
  const std::string old = stored_records({{'O', 1}});
  const struct {
    const char* call;
    int at;
    bool replace;
  } cases[] = {{"write", 3, true},
               {"write", 1, false},
               {"fsync", 1, true},
               {"fsync", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.replace ? " --replace" : ""));
    TempDir dir;
    write_file(dir.file("tune.txt"), tune.text);
    if (c.replace) write_file(song_path(dir), old);
    std::vector<std::string> args = failing_calls_environment(c.call, c.at);
    args.push_back("FAIL_ERRNO=" + std::to_string(ENOSPC));
    args.push_back(kSongimport);
    if (c.replace) args.push_back("--replace");
    args.push_back("tune.txt");
    const RunResult r = run_in(dir, "/usr/bin/env", args);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err, "songimport: cannot write a new SONG1.DAT beside it: " +
                         std::string(std::strerror(ENOSPC)) + "\n");
    std::set<std::string> left = {"tune.txt"};
    if (c.replace) {
      left.insert("SONG1.DAT");
      EXPECT_TRUE(read_file(song_path(dir)) == old);
    } else {
      // An empty file was made to be locked, as for a replacement.
      EXPECT_EQ(read_file(song_path(dir)).value_or(""), "");
      if (names_in(dir.path()).count("SONG1.DAT") != 0) {
        left.insert("SONG1.DAT");
      }
    }
    EXPECT_EQ(names_in(dir.path()), left);
  }
}

// SIGKILL at any moment of a replacement leaves the song file wholly old or
// wholly new; a stop signal, held while the file is replaced, ends the run
// before or after, never during.
TEST(Songimport, KilledReplaceLeavesTheOldFileOrTheNew) {
  TempDir dir;
  std::string old_bytes;
  std::string new_bytes;
  std::string text;
  ShownDelays shown;
  for (int i = 0; i < 200'000; ++i) {
    append_record({'O', static_cast<float>(i % 97)}, &old_bytes);
    const Note note{static_cast<char>('A' + i % 7),
                    static_cast<float>(i % 1000) / 8};
    append_record(note, &new_bytes);
    append_shown_note(note, shown, &text);
  }
  write_file(dir.file("new.txt"), text);
  RunOptions options = options_in(dir, {"--replace", "new.txt"});
  write_file(song_path(dir), old_bytes);
  const auto start = ProgramClock::now();
  RunResult whole = run_program(kSongimport, options);
  const auto span = ProgramClock::now() - start;
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  ASSERT_TRUE(read_file(song_path(dir)) == new_bytes);

  std::mt19937 random(13);
  // Reading and parsing the text take most of a run, so half the kills
  // come in its second half, where the new file is written and renamed,
  // or a little after, since a loaded machine may run it slower than the
  // run measured.
  std::uniform_int_distribution<long long> anywhere(0, span.count());
  std::uniform_int_distribution<long long> late(span.count() / 2,
                                                span.count() * 2);
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    int old_count = 0, new_count = 0, mixed = 0, temp_left = 0;
    // SIGKILL is the one that can tear; SIGTERM needs fewer trials to show
    // that it is held.
    const int trials = signal == SIGKILL ? 100 : 50;
    for (int trial = 0; trial < trials; ++trial) {
      for (const std::string& name : names_in(dir.path())) {
        if (name != "new.txt") ::unlink(dir.file(name).c_str());
      }
      write_file(song_path(dir), old_bytes);
      RunningProgram program(kSongimport, options);
      const long long at = trial % 2 == 0 ? anywhere(random) : late(random);
      program.run_until(ProgramClock::now() + ProgramClock::duration(at));
      program.kill(signal);
      RunResult r = program.finish();
      const std::string after = read_file(song_path(dir)).value_or("");
      if (after == old_bytes) {
        ++old_count;
      } else if (after == new_bytes) {
        ++new_count;
      } else {
        ++mixed;
        ADD_FAILURE() << "trial " << trial << ": " << after.size()
                      << " bytes, neither the old file nor the new";
      }
      for (const std::string& name : names_in(dir.path())) {
        if (name.rfind(".SONG1.DAT", 0) == 0) ++temp_left;
      }
      if (r.signal == 0) {
        EXPECT_EQ(r.exit_status, 0) << r.err;
      }
    }
    std::cout << "signal " << signal << ", " << trials
              << " trials: " << old_count << " old, " << new_count << " new, "
              << mixed << " mixed; " << temp_left << " left a temporary file\n";
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(old_count, 0);
    EXPECT_GT(new_count, 0);
    // SIGTERM is held from the lock to the rename, and so never leaves the
    // new file half written beside the old one.
    if (signal == SIGTERM) {
      EXPECT_EQ(temp_left, 0);
    }
  }
}

}  // namespace
}  // namespace songentry
