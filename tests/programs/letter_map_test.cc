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

}  // namespace
}  // namespace songentry
