// songexport as its users meet it: exit statuses and messages from the
// command line to the song file's damage, standard output that is the song
// file, --help and --version. Each format is read back by independent
// readers in songexport_{midi,audio,scores,svg}_test.cc, and the outputs
// it writes to are in songexport_output_test.cc.
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_fixture.h"

namespace songentry {
namespace {

const std::string kSonglist = SONGLIST_BINARY;

// Exit statuses and messages, from the command line to the song file's
// damage.
TEST(SongexportProgram, StatusesAndMessages) {
  struct Case {
    const char* what;
    std::string song;  // the bytes of SONG1.DAT; "-" for none
    std::vector<std::string> args;
    int status;
    std::string err;
    bool output_written;
  };
  const std::string kC = std::string("C\x00\x00\x80\x3F", 5);  // C 1
  const std::string kX = std::string("X\x00\x00\x80\x3F", 5);  // X 1
  const std::string kZero = std::string("C\x00\x00\x00\x00", 5);
  const std::string kBell = std::string("\x07\x00\x00\x80\x3F", 5);
  const Case cases[] = {
      {"written", kC, {"-o", "out.abc"}, 0, "", true},
      {"no song file",
       "-",
       {"-o", "out.abc"},
       3,
       "songexport: cannot open SONG1.DAT: No such file or directory\n",
       false},
      {"a folder for a song file",
       "-",
       {"-o", "out.abc", "."},
       3,
       "songexport: cannot read .: it is a directory, and a song file is a "
       "regular file, a FIFO or a pipe\n",
       false},
      {"an outside byte in a file name",
       "-",
       {"-o", "out.abc", "a\x1B"},
       3,
       "songexport: cannot open a\\x1B: No such file or directory\n",
       false},
      {"damaged: the notes before it are written",
       kC + std::string("D\x00\x00", 3),
       {"-o", "out.abc"},
       1,
       "songexport: SONG1.DAT: byte offset 5: the file ends inside a record, "
       "after 3 of its bytes (a torn record); the notes before it were "
       "exported\n",
       true},
      {"letters without a pitch, once per letter",
       kX + kC + kX + kBell,
       {"-o", "out.abc"},
       0,
       "songexport: SONG1.DAT: the letter '\\x07' has no pitch; 1 note taken "
       "as a rest\n"
       "songexport: SONG1.DAT: the letter 'X' has no pitch; 2 notes taken as "
       "rests\n",
       true},
      {"left out",
       kX + kC,
       {"-o", "out.abc", "--unknown", "skip"},
       0,
       "songexport: SONG1.DAT: the letter 'X' has no pitch; 1 note left out\n",
       true},
      {"refused",
       kC + kBell,
       {"-o", "out.abc", "--unknown", "error"},
       1,
       "songexport: SONG1.DAT: note 2 has the letter '\\x07', which has no "
       "pitch (see --map and --unknown); nothing written\n",
       false},
      {"a map gives a letter its meaning",
       kC + kBell,
       {"-o", "out.abc", "--unknown", "error", "--map", "\\x07=A4"},
       0,
       "",
       true},
      {"bad delays",
       kZero + kC + kZero,
       {"-o", "out.mid"},
       0,
       "songexport: SONG1.DAT: 2 notes left out for a delay that is zero, "
       "negative or not finite\n",
       true},
      {"over the limit, in its own figures",
       std::string("C\x00\x00\x18\x41", 5),  // C 9.5
       {"-o", "out.wav", "--max-seconds", "9.4999"},
       1,
       "songexport: SONG1.DAT: the tune lasts 9.5 seconds, more than the "
       "limit of 9.4999 (see --max-seconds); nothing written\n",
       false},
      {"over a limit below a second",
       kC,
       {"-o", "out.flac", "--max-seconds", "0.5"},
       1,
       "songexport: SONG1.DAT: the tune lasts 1 second, more than the limit "
       "of 0.5 (see --max-seconds); nothing written\n",
       false},
      {"an empty tune as FLAC is refused",
       "",
       {"-o", "out.flac"},
       1,
       "songexport: SONG1.DAT: the tune has no length, and a FLAC file of no "
       "samples is not written; nothing written\n",
       false},
      {"a tune of left-out notes as FLAC is refused",
       kZero + kX,
       {"-o", "out.flac", "--unknown", "skip"},
       1,
       "songexport: SONG1.DAT: the letter 'X' has no pitch; 1 note left out\n"
       "songexport: SONG1.DAT: 1 note left out for a delay that is zero, "
       "negative or not finite\n"
       "songexport: SONG1.DAT: the tune has no length, and a FLAC file of no "
       "samples is not written; nothing written\n",
       false},
      {"an empty tune as WAV is a WAV file of no samples",
       "",
       {"-o", "out.wav"},
       0,
       "",
       true},
      {"pitches below hearing, told once with their count",
       kX + kC + kX + kBell,
       {"-o", "out.wav", "--map", "X=0", "--map", "\\x07=15"},
       0,
       "songexport: SONG1.DAT: 3 notes have a pitch below 20 Hz, too low to "
       "be heard (the lowest C-1, 8.2 Hz)\n",
       true},
      {"the lowest pitch heard is not told",
       kX,
       {"-o", "out.wav", "--map", "X=16"},
       0,
       "",
       true},
      {"bad arguments",
       kC,
       {"-o", "out.aac"},
       2,
       "songexport: cannot tell the format of 'out.aac' from its extension; "
       "name it with -t (see 'songexport --help')\n",
       false},
      {"the song file for the output",
       kC,
       {"-o", "./SONG1.DAT", "-t", "midi"},
       2,
       "songexport: SONG1.DAT: the output ./SONG1.DAT would replace the song "
       "file; nothing written\n",
       true},
      {"a bad map",
       kC,
       {"-o", "out.abc", "--map", "C=H2"},
       2,
       "songexport: bad map in '--map C=H2'; L=PITCH, L being a letter other "
       "than a blank and PITCH a name such as C#5 or Bb3, a MIDI note number "
       "0 to 127, or 'rest' (see 'songexport --help')\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.song != "-") write_file(dir.file("SONG1.DAT"), c.song);
    RunResult r = songexport(dir, c.args);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    const std::string out = dir.file(c.args[1]);
    EXPECT_EQ(read_file(out).has_value(), c.output_written);
    if (c.song != "-") {
      EXPECT_EQ(read_file(dir.file("SONG1.DAT")), c.song);  // never changed
    }
  }
}

// Standard output sent to the song file (">> SONG1.DAT") is refused, as
// -o the song file is: the export would damage it.
TEST(SongexportProgram, StandardOutputThatIsTheSongFileIsRefused) {
  std::optional<std::string> bash = find_in_path("bash");
  if (!bash) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  write_song(dir, kTune);
  const std::optional<std::string> song = read_file(dir.file("SONG1.DAT"));
  RunResult r = run_tool(
      *bash, {"-c", "'" + kSongexport + "' -t abc >>SONG1.DAT; echo $?"}, dir);
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err,
            "songexport: SONG1.DAT: standard output is the song file, which "
            "the export would damage; nothing written\n");
  EXPECT_TRUE(read_file(dir.file("SONG1.DAT")) == song);
}

// The damage is the one songlist reports, and the notes before it are
// exported as a sound file of them alone would be.
TEST(SongexportProgram, DamagedFileExportsTheNotesBeforeTheDamage) {
  TempDir dir;
  write_song(dir, kTune, "whole.dat");
  std::string damaged = *read_file(dir.file("whole.dat"));
  damaged += std::string(" \x00\x00\x80\x3F", 5);  // a blank letter
  damaged += "more";
  write_file(dir.file("SONG1.DAT"), damaged);
  RunResult listed = run_tool(kSonglist, {}, dir);
  RunResult r = songexport(dir, {"-o", "damaged.mid", "--title", "T"});
  EXPECT_EQ(r.exit_status, 1);
  const std::string damage = listed.err.substr(listed.err.find(": ") + 2);
  EXPECT_NE(r.err.find(damage.substr(0, damage.size() - 1) +
                       "; the notes before it were exported\n"),
            std::string::npos)
      << r.err << "\nsonglist: " << listed.err;
  ASSERT_EQ(songexport(dir, {"-o", "whole.mid", "--title", "T", "whole.dat"})
                .exit_status,
            0);
  EXPECT_TRUE(read_file(dir.file("damaged.mid")) ==
              read_file(dir.file("whole.mid")));
}

TEST(SongexportProgram, HelpAndVersion) {
  TempDir dir;
  RunResult help = songexport(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("Usage: songexport [-o OUT]", 0), 0u);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  RunResult version = songexport(dir, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "songexport 1.0.0\n");
  EXPECT_TRUE(directory_entries(dir.path()).empty());
  // A text that cannot be written ends as in every program: the console
  // failed.
  for (const char* arg : {"--help", "--version"}) {
    SCOPED_TRACE(arg);
    RunOptions options = options_in(dir, {arg});
    options.closed_descriptors = {STDOUT_FILENO};
    RunResult r = run_program(kSongexport, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "songexport: cannot write standard output: Bad file "
              "descriptor\n");
  }
}

}  // namespace
}  // namespace songentry
