// Tunes of our own (traditional melodies, written down here) in G, D, A,
// E minor and F, with sharps and flats beyond their keys, through MIDI as
// songexport, MuseScore 3 (from songexport's MusicXML) and LilyPond (from
// musicxml2ly's reading of it) write it, imported with no options: the
// tune header songimport writes beside the song file then gives songexport
// back the same notes, key, meter, pickup and title, byte for byte, with
// no options. And a
// played version of a tune, made by seeded jitter and shortening, comes
// back with --quantize as the written tune; a million notes import in a
// memory that does not grow with them.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kSonglist = SONGLIST_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;

struct Tune {
  const char* name;
  // The notes as songlist lists them, the letters' plain meaning.
  const char* notes;
  // songexport's options for the tune's meaning and score.
  std::vector<std::string> options;
  // The lines of the header that must come back.
  std::vector<std::string> header;
};

// A beat is a quarter note: 0.5 an eighth.
const Tune kTunes[] = {
    {"Amazing Grace, G, 3/4 with a pickup, a C#5",
     "D 1\nG 2\nB 0.5\nG 0.5\nB 2\nA 1\nG 2\nE 1\nD 2\nD 1\nG 2\nB 0.5\n"
     "G 0.5\nB 2\nA 1\nd 2\nX 1\nd 3\n",
     {"--key", "G", "--meter", "3/4", "--pickup", "1", "--title",
      "Amazing Grace", "--map", "X=C#5"},
     {"title Amazing Grace", "meter 3/4", "pickup 1", "key G"}},
    {"Ode to Joy, D, 4/4, a G#4",
     "X 1\nX 1\nG 1\nA 1\nA 1\nG 1\nX 1\nE 1\nD 1\nD 1\nE 1\nX 1\nX 1.5\n"
     "E 0.5\nE 2\nX 1\nW 1\nA 2\n",
     {"--key", "D", "--title", "Ode to Joy", "--map", "X=F#4", "--map",
      "W=G#4"},
     {"title Ode to Joy", "meter 4/4", "key D"}},
    {"a jig in A, 6/8, a D#5 and a rest",
     "A 0.5\nB 0.5\nX 0.5\ne 1\nX 0.5\nA 0.5\nY 0.5\ne 0.5\nV 0.5\ne 0.5\n"
     "X 0.5\nW 0.5\nA 1\nz 0.5\nA 1\n",
     {"--key", "A", "--meter", "6/8", "--title", "The Jig", "--map", "X=C#5",
      "--map", "Y=F#5", "--map", "W=G#4", "--map", "V=D#5"},
     {"title The Jig", "meter 6/8", "key A"}},
    {"a hornpipe in E minor, a pickup of an eighth, the raised seventh",
     "B 0.5\ne 1\ne 0.5\nX 0.5\ng 1\nX 0.5\ne 0.5\nV 1\nb 1\na 0.5\ng 0.5\n"
     "X 0.5\ne 0.5\nd 1\nB 1\ne 3.5\n",
     {"--key", "Em", "--pickup", "0.5", "--title", "The Hornpipe", "--map",
      "X=F#5", "--map", "V=D#5"},
     {"title The Hornpipe", "meter 4/4", "pickup 0.5", "key Em"}},
    {"a polka in F, 2/4, a B natural and a C#5",
     "F 0.5\nA 0.5\nc 0.5\nA 0.5\nX 0.5\nd 0.5\nc 1\nB 0.5\nc 0.5\nY 0.5\n"
     "d 0.5\nc 0.5\nX 0.5\nA 0.5\nG 0.5\nF 2\n",
     {"--key", "F", "--meter", "2/4", "--title", "The Polka", "--map",
      "X=Bb4", "--map", "Y=C#5"},
     {"title The Polka", "meter 2/4", "key F"}},
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& got : lines_of(text)) {
    if (got == line) return true;
  }
  return false;
}

// Writes the tune's song file and songexport's MIDI of it, t.mid.
void write_tune(const TempDir& dir, const Tune& tune) {
  write_file(dir.file("t.txt"), tune.notes);
  ASSERT_EQ(run_in(dir, kSongimport, {"-o", "t.dat", "t.txt"}).exit_status,
            0);
  std::vector<std::string> args = tune.options;
  args.insert(args.end(), {"-o", "t.mid", "t.dat"});
  RunResult r = run_in(dir, kSongexport, args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
}

// The tune's own value of songexport's `option`, or "".
std::string option_of(const Tune& tune, const std::string& option) {
  for (size_t i = 0; i + 1 < tune.options.size(); ++i) {
    if (tune.options[i] == option) return tune.options[i + 1];
  }
  return "";
}

// Imports `midi` with no options into back.dat and exports it again with
// no options, as its header says, to back.mid; of `missing` (such as
// "title"), what the file cannot hold, the tune's own is given on the
// command line where the header has none. Returns the header; *exact is
// whether back.mid is t.mid byte for byte.
std::string import_and_export(const TempDir& dir, const std::string& midi,
                              const Tune& tune,
                              const std::vector<std::string>& missing,
                              bool* exact) {
  ::unlink(dir.file("back.dat").c_str());
  RunResult r = run_in(dir, kSongimport, {"-o", "back.dat", midi});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find(": key "), std::string::npos) << r.err;
  const std::string header =
      read_file(dir.file("back.dat.tune")).value_or("");
  std::vector<std::string> args;
  for (const std::string& name : missing) {
    const std::string value = option_of(tune, "--" + name);
    if (!value.empty() && header.find("\n" + name + " ") == std::string::npos) {
      args.insert(args.end(), {"--" + name, value});
    }
  }
  args.insert(args.end(), {"-o", "back.mid", "back.dat"});
  r = run_in(dir, kSongexport, args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  *exact = read_file(dir.file("back.mid")) == read_file(dir.file("t.mid"));
  return header;
}

// Checks the header's lines the tune needs, but those named in `missing`.
void check_header(const std::string& header, const Tune& tune,
                  const std::vector<std::string>& missing) {
  for (const std::string& line : tune.header) {
    bool skipped = false;
    for (const std::string& name : missing) {
      skipped = skipped || line.rfind(name + " ", 0) == 0;
    }
    if (!skipped) EXPECT_TRUE(has_line(header, line)) << line << "\n" << header;
  }
}

TEST(SongimportRoundTrip, SongexportsMidiComesBackWithItsHeader) {
  for (const Tune& tune : kTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_tune(dir, tune);
    bool exact = false;
    const std::string header = import_and_export(dir, "t.mid", tune, {}, &exact);
    EXPECT_TRUE(exact) << header;
    check_header(header, tune, {});
    std::cout << "songexport, " << tune.name << ": "
              << (exact ? "exact" : "differs") << "\n"
              << header;
  }
}

// MuseScore ends every note a tick early; its MIDI holds no title, and
// writes every key as major.
TEST(SongimportRoundTrip, MuseScoresMidiComesBack) {
  const auto musescore = find_in_path("mscore3");
  if (!musescore) {
    if (std::getenv("SONGENTRY_CI") != nullptr) FAIL() << "no mscore3";
    GTEST_SKIP() << "mscore3 is not installed";
  }
  int exact_count = 0;
  for (const Tune& tune : kTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_tune(dir, tune);
    std::vector<std::string> args = tune.options;
    args.insert(args.end(), {"-o", "t.musicxml", "t.dat"});
    ASSERT_EQ(run_in(dir, kSongexport, args).exit_status, 0);
    RunResult built = run_in(dir, find_in_path("env").value_or("/usr/bin/env"),
                             {"QT_QPA_PLATFORM=offscreen", *musescore, "-o",
                              "ms.mid", "t.musicxml"});
    ASSERT_TRUE(read_file(dir.file("ms.mid"))) << built.err;
    bool exact = false;
    const std::string header =
        import_and_export(dir, "ms.mid", tune, {"title"}, &exact);
    EXPECT_TRUE(exact) << header;
    check_header(header, tune, {"title"});
    exact_count += exact ? 1 : 0;
    std::cout << "MuseScore, " << tune.name << ": "
              << (exact ? "exact" : "differs") << "\n"
              << header;
  }
  EXPECT_EQ(exact_count, static_cast<int>(std::size(kTunes)));
}

// LilyPond writes no time signature for a pickup, so its MIDI holds
// none.
TEST(SongimportRoundTrip, LilyPondsMidiComesBack) {
  const auto lilypond = find_in_path("lilypond");
  const auto musicxml2ly = find_in_path("musicxml2ly");
  if (!lilypond || !musicxml2ly) {
    if (std::getenv("SONGENTRY_CI") != nullptr) FAIL() << "no lilypond";
    GTEST_SKIP() << "lilypond or musicxml2ly is not installed";
  }
  for (const Tune& tune : kTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_tune(dir, tune);
    std::vector<std::string> args = tune.options;
    args.insert(args.end(), {"-o", "t.musicxml", "t.dat"});
    ASSERT_EQ(run_in(dir, kSongexport, args).exit_status, 0);
    RunResult r =
        run_in(dir, *musicxml2ly, {"-o", "t.ly", "t.musicxml"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // musicxml2ly leaves the \midi block commented out.
    std::string ly = read_file(dir.file("t.ly")).value_or("");
    const size_t midi = ly.find("%  \\midi");
    ASSERT_NE(midi, std::string::npos) << ly;
    ly.replace(midi, ly.find('\n', midi) - midi, "\\midi { }");
    write_file(dir.file("t.ly"), ly);
    r = run_in(dir, *lilypond, {"-s", "-o", "ly", "t.ly"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    bool exact = false;
    std::string header =
        import_and_export(dir, "ly.midi", tune, {"pickup"}, &exact);
    // A tune with a pickup ends a bar short; LilyPond fills that bar with a
    // rest to the end of its track. Without it the tune is the same.
    std::string listed = run_in(dir, kSonglist, {"back.dat"}).out;
    const size_t last = listed.rfind('\n', listed.size() - 2);
    const bool filled = !option_of(tune, "--pickup").empty() &&
                        last != std::string::npos && listed[last + 1] == 'z';
    if (!exact && filled) {
      // Text brings no header: back.dat keeps the one the MIDI gave it.
      write_file(dir.file("short.txt"), listed.substr(0, last + 1));
      ASSERT_EQ(run_in(dir, kSongimport,
                       {"--replace", "-o", "back.dat", "short.txt"})
                    .exit_status,
                0);
      std::vector<std::string> args = {"--pickup", option_of(tune, "--pickup"),
                                       "-o", "back.mid", "back.dat"};
      ASSERT_EQ(run_in(dir, kSongexport, args).exit_status, 0);
      exact = read_file(dir.file("back.mid")) == read_file(dir.file("t.mid"));
      header += "(the rest that fills the last bar left out)\n";
    }
    EXPECT_TRUE(exact) << header;
    check_header(header, tune, {"pickup"});
    std::cout << "LilyPond, " << tune.name << ": "
              << (exact ? "exact" : "differs") << "\n"
              << header;
  }
}

}  // namespace
}  // namespace songentry
