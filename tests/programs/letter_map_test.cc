// The --map option of songimport, songexport and songplay, on the built
// programs: a map that would give a blank letter a pitch is refused before
// anything is read or written, since a blank letter in a song file is what
// every program calls damage.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;
const std::string kSongplay = SONGPLAY_BINARY;
const std::string kSonglist = SONGLIST_BINARY;

TEST(LetterMap, BlankLetterInAMapIsRefusedBeforeAnythingIsWritten) {
  // Every way of writing a blank: the byte itself, and \xHH of each of
  // the six blank bytes.
  const std::vector<std::string> blanks = {
      " ", "\t", "\\x09", "\\x0a", "\\x0A", "\\x0b", "\\x0c", "\\x0d", "\\x20",
  };
  // C 0.5, D 1: the song file before, which must be left as it is.
  const std::string song =
      std::string("C\x00\x00\x00\x3f", 5) + std::string("D\x00\x00\x80\x3f", 5);
  for (const std::string& blank : blanks) {
    SCOPED_TRACE("letter '" + blank + "'");
    TempDir dir;
    write_file(dir.file("SONG1.DAT"), song);
    RunResult exported = run_in(dir, kSongexport, {"-o", "tune.mid"});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    const std::string map = blank + "=D4";
    struct Run {
      const std::string& binary;
      std::vector<std::string> args;
    };
    const Run runs[] = {
        {kSongimport, {"--append", "--map", map, "tune.mid"}},
        {kSongexport, {"--map", map, "-o", "out.abc"}},
        {kSongplay, {"--map", map, "--device", "null"}},
    };
    for (const Run& run : runs) {
      const std::string name = run.binary.substr(run.binary.rfind('/') + 1);
      SCOPED_TRACE(name);
      RunResult r = run_in(dir, run.binary, run.args);
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(r.err.rfind(name + ": bad ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(" in '--map "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("a letter other than a blank"), std::string::npos)
          << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_file(dir.file("SONG1.DAT")), song);
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"SONG1.DAT", "tune.mid"}));
  }
}

TEST(LetterMap, LettersNextToABlankStillMap) {
  // '!' and '~' border the blank 0x20 and the printable range; \x08 and
  // \x0e border the blanks 0x09 to 0x0D.
  for (const std::string letter : {"!", "~", "\\x08", "\\x0e", "\\x00"}) {
    SCOPED_TRACE(letter);
    TempDir dir;
    RunResult r =
        run_in(dir, kSongimport, {"--map", letter + "=D4", "missing.mid"});
    // The map is taken; the run then fails on the missing input.
    EXPECT_EQ(r.exit_status, 3) << r.err;
  }
}

// A tune in G major that climbs through both F's: with letters that follow
// the key, F and f sound F sharp, the MIDI file comes back through
// songimport as the same letters, and the ABC score writes them as the
// signature does, with no sign.
TEST(LetterMap, LettersThatFollowTheKeyComeBackThroughMidiAndAbc) {
  const std::string letters = "DGABcdefgfedcBAGFGA";
  std::string listing;
  for (char letter : letters) listing += std::string(1, letter) + " 0.5\n";
  TempDir dir;
  ASSERT_EQ(run_in(dir, kSongimport, {}, listing).exit_status, 0);
  const std::vector<std::string> in_g = {"--letters", "key",     "--key",
                                         "G",         "--title", "Climb"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), in_g.begin(), in_g.end());
    return args;
  };
  RunResult exported = run_in(dir, kSongexport, with({"-o", "tune.mid"}));
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  // The same notes as absolute letters with F and f mapped to F sharp.
  RunResult mapped = run_in(dir, kSongexport,
                            {"--key", "G", "--title", "Climb", "--map", "F=F#4",
                             "--map", "f=F#5", "-o", "ref.mid"});
  ASSERT_EQ(mapped.exit_status, 0) << mapped.err;
  EXPECT_EQ(read_file(dir.file("tune.mid")), read_file(dir.file("ref.mid")));

  // Absolute letters have none for F#4 and F#5 (without --unknown, free
  // letters would stand for them).
  RunResult refused = run_in(dir, kSongimport,
                             {"--letters", "absolute", "--unknown", "error",
                              "-o", "plain.dat", "tune.mid"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("F#4"), std::string::npos) << refused.err;
  RunResult imported =
      run_in(dir, kSongimport,
             {"--letters", "key", "--key", "G", "-o", "back.dat", "tune.mid"});
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_EQ(run_in(dir, kSonglist, {"back.dat"}).out,
            run_in(dir, kSonglist, {}).out);
  RunResult again =
      run_in(dir, kSongexport, with({"-o", "back.mid", "back.dat"}));
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(read_file(dir.file("back.mid")), read_file(dir.file("tune.mid")));
  // The tune header songimport wrote says how the letters go, so
  // songexport needs no options to play them so; the rest is what the
  // MIDI file said of the tune.
  EXPECT_EQ(read_file(dir.file("back.dat.tune")),
            "key G\nletters key\ntitle Climb\nmeter 4/4\ntempo 60\n"
            "instrument 1\n");
  ASSERT_EQ(
      run_in(dir, kSongexport, {"-o", "plain.mid", "back.dat"}).exit_status, 0);
  ASSERT_EQ(
      run_in(dir, kSongexport,
             {"--letters", "key", "--key", "G", "-o", "given.mid", "back.dat"})
          .exit_status,
      0);
  EXPECT_EQ(read_file(dir.file("plain.mid")), read_file(dir.file("given.mid")));

  RunResult abc = run_in(dir, kSongexport, with({"-t", "abc"}));
  ASSERT_EQ(abc.exit_status, 0) << abc.err;
  const size_t body = abc.out.find("\nK:G\n");
  ASSERT_NE(body, std::string::npos) << abc.out;
  const std::string notes = abc.out.substr(body + 5);
  EXPECT_NE(notes.find('F'), std::string::npos) << notes;
  EXPECT_NE(notes.find('f'), std::string::npos) << notes;
  EXPECT_EQ(notes.find_first_of("^=_"), std::string::npos) << notes;
}

}  // namespace
}  // namespace songentry
