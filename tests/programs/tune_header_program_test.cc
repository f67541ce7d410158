// The tune header on the built programs: what songimport writes songexport
// reads back with no options, a bad line told at FILE:LINE with the usage
// status, a header that cannot be read, and the header replaced with the
// song file under a failing call and SIGKILL.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/song_record.h"
#include "support/bits.h"
#include "support/failing_calls.h"
#include "support/fake_system.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;
const std::string kSongplay = SONGPLAY_BINARY;

std::string header_path(const TempDir& dir) {
  return dir.file("SONG1.DAT.tune");
}

// songimport's score options come back from songexport with none.
TEST(TuneHeaderProgram, ImportedScoreOptionsComeBackOut) {
  TempDir dir;
  RunResult r = run_in(dir, kSongimport,
                       {"--title", "The Rights of Man", "--meter=3/4", "--key",
                        "Em", "--pickup", "1"},
                       "B 1\ne 1\nf 1\ng 2\ne 1\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(header_path(dir)),
            "title The Rights of Man\nmeter 3/4\nkey Em\npickup 1\n");
  r = run_in(dir, kSongexport, {"-t", "abc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* line : {"T:The Rights of Man\n", "M:3/4\n", "K:Em\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // The pickup: one beat before the first bar line.
  EXPECT_NE(r.out.find("K:Em\nB | e "), std::string::npos) << r.out;
  // The command line wins over a line of the header.
  r = run_in(dir, kSongexport, {"-t", "abc", "--key", "G", "--title=Other"});
  EXPECT_NE(r.out.find("T:Other\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("K:G\n"), std::string::npos) << r.out;

  // Imported again without score options, the header stays as it was;
  // with them, the old header is kept as SONG1.DAT.tune~.
  r = run_in(dir, kSongimport, {"--replace"}, "A 1\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(header_path(dir)),
            "title The Rights of Man\nmeter 3/4\nkey Em\npickup 1\n");
  EXPECT_EQ(read_file(dir.file("SONG1.DAT.tune~")), std::nullopt);
  r = run_in(dir, kSongimport, {"--replace", "--key", "D"}, "A 1\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(header_path(dir)), "key D\n");
  EXPECT_EQ(read_file(dir.file("SONG1.DAT.tune~")),
            "title The Rights of Man\nmeter 3/4\nkey Em\npickup 1\n");

  // A song file with notes is not written without --append or --replace,
  // nor its header; --append leaves the header to songedit --header.
  r = run_in(dir, kSongimport, {"--key", "F"}, "A 1\n");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(read_file(header_path(dir)), "key D\n");
  r = run_in(dir, kSongimport, {"--append", "--key", "F"}, "A 1\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "songimport: --key writes the tune header, which goes with a new "
            "or replaced song file; 'songedit --header' edits the header of "
            "one with notes\n");
  r = run_in(dir, kSongimport, {"--replace", "--key", "H"}, "A 1\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err.substr(0, 40), "songimport: unknown key in '--key H'; a ");
}

// A bad line is refused as a bad option is, at its line, with the usage
// status; nothing is written.
TEST(TuneHeaderProgram, BadLinesAreUsageErrorsAtTheirLine) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    const char* header;
    std::string err;
  };
  const Case cases[] = {
      {kSongexport,
       {"-o", "out.abc"},
       "key G\n\n# x\nrate 8000\n",
       "songexport: SONG1.DAT.tune:4: 'rate' is not an option of a tune "
       "header (only what gives a tune its meaning and its score, such as "
       "key, meter, title or map)\n"},
      {kSongexport,
       {"-o", "out.abc"},
       "meter 3/4\r\ntempo 0\r\n",
       "songexport: SONG1.DAT.tune:2: bad tempo in 'tempo 0'; a whole number "
       "of beats per minute, 4 to 1000\n"},
      {kSongexport,
       {"-o", "out.abc", "sub/x.dat"},
       "key\n",
       "songexport: sub/x.dat.tune:1: 'key' needs a value\n"},
      {kSongplay,
       {},
       "title T\nkey Hm\n",
       "songplay: SONG1.DAT.tune:2: unknown key in 'key Hm'; a tonic A to G "
       "with # or b, then m for minor, such as Bb or F#m, with at most 7 "
       "sharps or flats\n"},
      {kSongplay,
       {"--device", "null"},
       "voice sine\n",
       "songplay: SONG1.DAT.tune:1: 'voice' is not an option of a tune "
       "header (only what gives a tune its meaning and its score, such as "
       "key, meter, title or map)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ::mkdir(dir.file("sub").c_str(), 0755);
    write_file(song_path(dir), stored_records({{'A', 1}}));
    write_file(dir.file("sub/x.dat"), stored_records({{'A', 1}}));
    write_file(header_path(dir), c.header);
    write_file(dir.file("sub/x.dat.tune"), c.header);
    const RunResult r = run_in(dir, c.program, c.args);
    EXPECT_EQ(r.exit_status, 2) << c.header;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(read_file(dir.file("out.abc")).has_value());
  }
}

// A header there but not readable is an error that names it; a missing one
// is no header.
TEST(TuneHeaderProgram, AnUnreadableHeaderIsAFileError) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  write_file(song_path(dir), stored_records({{'A', 1}}));
  ASSERT_EQ(::chmod(song_path(dir).c_str(), 0644), 0);
  RunOptions options = options_in(dir, {"-t", "abc"});
  options.as_nobody = true;
  if (!find_in_path("setpriv")) GTEST_SKIP() << "setpriv is missing";
  RunResult r = run_program(kSongexport, options);
  ASSERT_EQ(r.exit_status, 0) << r.err;

  write_file(header_path(dir), "key G\n");
  ASSERT_EQ(::chmod(header_path(dir).c_str(), 0600), 0);
  r = run_program(kSongexport, options);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "songexport: cannot open SONG1.DAT.tune: Permission denied\n");
  EXPECT_EQ(r.out, "");

  ASSERT_EQ(::unlink(header_path(dir).c_str()), 0);
  ASSERT_EQ(::mkdir(header_path(dir).c_str(), 0755), 0);
  r = run_in(dir, kSongexport, {"-t", "abc"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_NE(r.err.find("songexport: cannot read SONG1.DAT.tune: it is a "
                       "directory"),
            std::string::npos)
      << r.err;
}

const std::string kOldSong = stored_records({{'A', 1}, {'B', 2}});
const std::string kOldHeader = "title Old\nkey G\n";
const std::string kNewHeader = "title New\nkey D\nmeter 6/8\n";

// A failing rename or fsync anywhere in songimport --replace leaves the old
// song file and the old header both, or (after the last step) both new.
TEST(TuneHeaderProgram, AFailedCallKeepsBothOldFiles) {
  for (const char* call : {"rename", "fsync"}) {
    int both_old = 0;
    for (int at = 1; at <= 8; ++at) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(at));
      TempDir dir;
      write_file(song_path(dir), kOldSong);
      write_file(header_path(dir), kOldHeader);
      std::vector<std::string> args = failing_calls_environment(call, at);
      args.insert(args.end(), {kSongimport, "--replace", "--title", "New",
                               "--key", "D", "--meter", "6/8"});
      RunOptions options = options_in(dir, args, "X 1\n");
      const RunResult r = run_program("/usr/bin/env", options);
      const std::string song = read_file(song_path(dir)).value_or("");
      const std::string header = read_file(header_path(dir)).value_or("");
      // A folder that cannot be flushed after the last rename leaves both
      // new, and says so.
      if (r.exit_status == 0 ||
          r.err.find("was replaced") != std::string::npos) {
        EXPECT_EQ(hex_bytes(song), hex_bytes(stored_records({{'X', 1}})));
        EXPECT_EQ(header, kNewHeader);
        continue;
      }
      EXPECT_EQ(r.exit_status, 3) << r.err;
      EXPECT_EQ(hex_bytes(song), hex_bytes(kOldSong)) << r.err;
      EXPECT_EQ(header, kOldHeader) << r.err;
      EXPECT_EQ(read_file(dir.file("SONG1.DAT.tune~")).value_or(kOldHeader),
                kOldHeader);
      ++both_old;
    }
    // Every rename and fsync of a replacement was failed once.
    EXPECT_GE(both_old, std::string(call) == "rename" ? 3 : 2) << call;
  }
}

// SIGKILL at any moment of songimport --replace never leaves the new notes
// under the old header, nor a torn header.
TEST(TuneHeaderProgram, KilledReplaceNeverPairsNewNotesWithTheOldHeader) {
  TempDir dir;
  std::string text;
  std::string new_song;
  for (int i = 0; i < 100'000; ++i) {
    text += static_cast<char>('A' + i % 7);
    text += " 0.5\n";
    append_record({static_cast<char>('A' + i % 7), 0.5f}, &new_song);
  }
  write_file(dir.file("new.txt"), text);
  const RunOptions options =
      options_in(dir, {"--replace", "--title", "New", "--key", "D", "--meter",
                       "6/8", "new.txt"});
  const auto reset = [&] {
    write_file(song_path(dir), kOldSong);
    write_file(header_path(dir), kOldHeader);
  };
  reset();
  const auto start = ProgramClock::now();
  const RunResult whole = run_program(kSongimport, options);
  const auto span = ProgramClock::now() - start;
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  ASSERT_EQ(read_file(header_path(dir)), kNewHeader);

  std::mt19937 random(29);
  std::uniform_int_distribution<long long> late(span.count() / 2,
                                                span.count() * 3 / 2);
  int old_old = 0, new_new = 0, old_song_new_header = 0;
  for (int trial = 0; trial < 80; ++trial) {
    reset();
    RunningProgram program(kSongimport, options);
    program.run_until(ProgramClock::now() +
                      ProgramClock::duration(late(random)));
    program.kill(SIGKILL);
    program.finish();
    const std::string song = read_file(song_path(dir)).value_or("");
    const std::string header = read_file(header_path(dir)).value_or("");
    ASSERT_TRUE(header == kOldHeader || header == kNewHeader)
        << "trial " << trial << ": a torn header: " << header;
    ASSERT_TRUE(song == kOldSong || song == new_song)
        << "trial " << trial << ": a torn song file";
    if (song == new_song) {
      ASSERT_EQ(header, kNewHeader)
          << "trial " << trial << ": the new notes under the old header";
      ++new_new;
    } else if (header == kNewHeader) {
      ++old_song_new_header;
    } else {
      ++old_old;
    }
  }
  std::cout << "80 kills: " << old_old << " both old, " << new_new
            << " both new, " << old_song_new_header
            << " the new header over the old notes\n";
  EXPECT_GT(old_old, 0);
  EXPECT_GT(new_new, 0);
}

}  // namespace
}  // namespace songentry
