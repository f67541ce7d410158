// songexport's piano roll (SVG) as an XML parser (svg_bars.py) reads it
// and rsvg-convert renders it: a bar per sounding note, bar and beat lines
// by the meter, labels, notes carried into the next line, long tunes at
// full size, and the roll streamed from the song file.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_fixture.h"

namespace songentry {
namespace {

TEST(SongexportSvg, WellFormedWithOneBarPerSoundingNote) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  TempDir dir;
  Song song = kTune;
  song.push_back({'<', 1});  // a letter XML must escape, and a rest
  song.push_back({'&', 1});
  write_song(dir, song);
  // 11.125 is shown to two places, rounded to even.
  RunResult r = songexport(dir, {"--map", "#=F#4", "--map", "&=C5", "--label",
                                 "letter", "-o", "tune.svg"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  RunResult read = run_tool(
      kSystemPython, {kReaders + "/svg_bars.py", dir.file("tune.svg")}, dir);
  ASSERT_EQ(read.exit_status, 0) << read.err;
  const std::vector<std::string> bars = only(lines_of(read.out), "bar");
  std::vector<std::string> titles;
  for (const std::string& bar : bars) {
    titles.push_back(bar.substr(
        bar.find(
            ' ',
            bar.find(' ',
                     bar.find(' ', bar.find(' ', bar.find(' ') + 1) + 1) + 1) +
                1) +
        1));
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{
                "C4 from 0 to 0.5", "D4 from 0.5 to 0.75", "E4 from 1 to 2",
                "F#4 from 2 to 2.5", "A5 from 2.5 to 11.12",
                "G4 from 11.12 to 11.46", "A4 from 11.46 to 11.79",
                "B4 from 11.79 to 12.13", "C5 from 12.13 to 12.88",
                "E5 from 12.88 to 14.88", "C5 from 16.88 to 17.88"}));
  const std::vector<std::string> texts = only(lines_of(read.out), "text");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "text &"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "text F#4"), texts.end());

  std::optional<std::string> rsvg = find_in_path("rsvg-convert");
  if (!rsvg) GTEST_SKIP() << "rsvg-convert is not installed";
  RunResult png = run_tool(*rsvg, {"-o", "tune.png", "tune.svg"}, dir);
  EXPECT_EQ(png.exit_status, 0) << png.err;
  EXPECT_EQ(read_file(dir.file("tune.png")).value_or("").substr(0, 4),
            "\x89PNG");
}

// The piano roll of `song` exported with `args`, as svg_bars.py reads it.
std::vector<std::string> roll_of(const Song& song,
                                 std::vector<std::string> args) {
  TempDir dir;
  write_song(dir, song);
  args.insert(args.end(), {"-o", "tune.svg"});
  RunResult r = songexport(dir, args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  RunResult read = run_tool(
      kSystemPython, {kReaders + "/svg_bars.py", dir.file("tune.svg")}, dir);
  EXPECT_EQ(read.exit_status, 0) << read.err;
  return lines_of(read.out);
}

// The lines that begin with `kind`, without it.
std::vector<std::string> fields(const std::vector<std::string>& lines,
                                const std::string& kind) {
  std::vector<std::string> kept = only(lines, kind);
  for (std::string& line : kept) line.erase(0, kind.size() + 1);
  return kept;
}

Song repeated(char letter, float delay, int count) {
  return Song(static_cast<size_t>(count), {letter, delay});
}

// A line is 960 units wide from x = 44: 16 beats of 4/4 (60 to the beat),
// 15 of 3/4 or 6/8 (64 to the beat).
TEST(SongexportSvg, BarLinesFollowTheMeterThePickupAndTheTempo) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  // 20 beats of 4/4: four bars on the first line, one on the next.
  const std::vector<std::string> k44Bars = {"0 44",   "0 284", "0 524", "0 764",
                                            "0 1004", "1 44",  "1 284"};
  const std::vector<std::string> k44Beats = {
      "0 104", "0 164", "0 224", "0 344", "0 404", "0 464",
      "0 584", "0 644", "0 704", "0 824", "0 884", "0 944"};
  const struct Case {
    const char* what;
    Song song;
    std::vector<std::string> args;
    std::vector<std::string> bars;   // "LINE X"
    std::vector<std::string> beats;  // of the first line
    std::vector<std::string> start_and_end;
  } cases[] = {
      {"4/4, 20 beats",
       repeated('C', 1, 20),
       {},
       k44Bars,
       k44Beats,
       {"end 1 287.5"}},
      {"the same in milliseconds at 120 beats a minute",
       repeated('C', 500, 20),
       {"--unit", "ms", "--tempo", "120"},
       k44Bars,
       k44Beats,
       {"end 1 287.5"}},
      {"3/4 with a pickup of a beat: bars at 1, 4, 7 ...",
       repeated('C', 1, 13),
       {"--meter", "3/4", "--pickup", "1"},
       {"0 236", "0 428", "0 620", "0 812", "0 1004"},
       {"0 172", "0 300", "0 364", "0 492", "0 556", "0 684", "0 748", "0 876",
        "0 940"},
       {"start 0 172", "end 0 1007.5"}},
      {"6/8 in dotted quarters",
       repeated('C', 1.5F, 4),
       {"--meter", "6/8"},
       {"0 44", "0 236", "0 428"},
       {"0 140", "0 332"},
       {"end 0 431.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> roll = roll_of(c.song, c.args);
    EXPECT_EQ(fields(roll, "barline"), c.bars);
    std::vector<std::string> beats;
    for (const std::string& beat : fields(roll, "beatline")) {
      if (beat.rfind("0 ", 0) == 0) beats.push_back(beat);
    }
    EXPECT_EQ(beats, c.beats);
    std::vector<std::string> start_and_end = only(roll, "start");
    for (const std::string& end : only(roll, "end")) {
      start_and_end.push_back(end);
    }
    EXPECT_EQ(start_and_end, c.start_and_end);
  }
  // Bars numbered from the first whole one; the pickup is bar 0.
  const std::vector<std::string> texts =
      fields(roll_of(repeated('C', 1, 13), {"--meter", "3/4", "--pickup", "1"}),
             "text");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "0"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "3/4, a pickup of 1 beat, 60 beats a minute, 0:13, "
                      "13 notes"),
            texts.end());
}

// The lines stand one below the other, each with the tune's pitch names;
// a note over a line's end goes on at the start of the next line.
TEST(SongexportSvg, LongNotesGoOnIntoTheNextLine) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  Song song = repeated('C', 1, 15);
  song.push_back({'E', 2});
  song.push_back({'x', 1});
  song.push_back({'D', 16});  // all of the line, to the end
  const std::vector<std::string> roll = roll_of(song, {});
  // Rows from F4 down to B3, 14 units each; lines 30 units apart.
  EXPECT_EQ(fields(roll, "system"),
            (std::vector<std::string>{"0 74.0 172.0", "1 202.0 300.0",
                                      "2 330.0 428.0"}));
  const std::vector<std::string> bars = fields(roll, "bar");
  ASSERT_EQ(bars.size(), 17u);
  EXPECT_EQ(bars[15], "944 89 60 12 E4 from 15 to 17");
  EXPECT_EQ(bars[16], "164 245 840 12 D4 from 18 to 34");
  EXPECT_EQ(fields(roll, "cont"),
            (std::vector<std::string>{"44 217 60 12 E4 from 15 to 17",
                                      "44 373 120 12 D4 from 18 to 34"}));
  for (int line = 0; line < 3; ++line) {
    std::vector<std::string> names;
    for (const std::string& name : fields(roll, "name")) {
      if (name.rfind(std::to_string(line) + " ", 0) == 0) {
        names.push_back(name.substr(2));
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"F4", "E4", "D#4", "D4", "C#4",
                                               "C4", "B3"}));
  }
}

TEST(SongexportSvg, NotesShowTheirPitchOrTheirLetter) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  const Song song = {{'X', 1}, {'b', 1}, {'C', 1}, {'\\', 1}, {'<', 0.25F}};
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> labels;
    const char* title;
  } cases[] = {
      {{"--map", "X=F#4", "--map", "\\\\=C5", "--map", "<=D4"},
       {"F#4", "B5", "C4", "C5", "D4"},
       "SONG1"},
      {{"--map", "X=F#4", "--map", "\\\\=C5", "--map", "<=D4", "--label",
        "letter", "--title", "Fr\xC3\xA8re <Jacques>"},
       {"X", "b", "C", "\\\\", "<"},
       "Fr\xC3\xA8re <Jacques>"},
      {{"--map", "X=Bb4", "--map", "<=C#4", "--key", "F"},
       {"Bb4", "B5", "C4"},  // Db4 is too short to carry its name
       "SONG1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<std::string> roll = roll_of(song, c.args);
    EXPECT_EQ(fields(roll, "label"), c.labels);
    const std::vector<std::string> texts = fields(roll, "text");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], c.title);
  }
}

// A 2,000-note tune renders at its own size, under rsvg-convert's limit of
// 32,767 pixels, in lines of a few bars; so does one as long as it can be
// and as wide in pitch.
TEST(SongexportSvg, LongTunesRenderAtFullSize) {
  std::optional<std::string> rsvg = find_in_path("rsvg-convert");
  if (!rsvg) GTEST_SKIP() << "rsvg-convert is not installed";
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  Song tune;
  std::mt19937 random(19);
  for (int i = 0; i < 2000; ++i) {
    tune.push_back({"CDEFGABcdefgabx" [random() % 15], std::array {
                      0.25F, 0.5F, 1.0F, 1.5F, 2.0F
                    }[random() % 5]});
  }
  Song extreme;
  for (int i = 0; i < 2000; ++i) extreme.push_back({"lh"[i % 2], 8000});
  const struct {
    const char* what;
    Song song;
    std::vector<std::string> args;
  } cases[] = {
      {"2,000 notes", tune, {}},
      {"2,000 notes of 8,000 beats from C-1 to G9",
       extreme,
       {"--map", "l=0", "--map", "h=127"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_song(dir, c.song);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "tune.svg"});
    ASSERT_EQ(songexport(dir, args).exit_status, 0);
    RunResult png = run_tool(*rsvg, {"-o", "tune.png", "tune.svg"}, dir);
    ASSERT_EQ(png.exit_status, 0) << png.err;
    const std::string image = read_file(dir.file("tune.png")).value_or("");
    ASSERT_GE(image.size(), 24u);
    auto big_endian = [&](size_t at) {
      uint32_t value = 0;
      for (size_t i = at; i < at + 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(image[i]);
      }
      return value;
    };
    EXPECT_EQ(image.substr(0, 4), "\x89PNG");
    const uint32_t width = big_endian(16);
    const uint32_t height = big_endian(20);
    EXPECT_EQ(width, 1020u);
    EXPECT_LE(height, 32767u);
    RunResult read = run_tool(
        kSystemPython, {kReaders + "/svg_bars.py", dir.file("tune.svg")}, dir);
    ASSERT_EQ(read.exit_status, 0) << read.err;
    const std::vector<std::string> roll = lines_of(read.out);
    EXPECT_EQ(fields(roll, "size")[0],
              "100% height:auto 0 0 1020 " + std::to_string(height));
    const size_t lines = only(roll, "system").size();
    EXPECT_GT(lines, 30u);
    // Every line has the names of its rows: all of them, or where rows are
    // too low for that, each C's.
    size_t named = 0;
    for (const std::string& name : fields(roll, "name")) {
      named +=
          name.substr(name.find(' ') + 1) == (c.args.empty() ? "C6" : "C9");
    }
    EXPECT_EQ(named, lines);
  }
}

// The roll is written as the song file is read a second time: a pipe,
// which cannot be read twice, gives the same picture; damage still leaves
// the notes before it; standard output gets the roll from a temporary file.
TEST(SongexportSvg, StreamedFromTheSongFile) {
  TempDir dir;
  write_song(dir, kTune);
  ASSERT_EQ(songexport(dir, {"--title", "t", "-o", "file.svg"}).exit_status, 0);
  const std::string picture = read_file(dir.file("file.svg")).value_or("");
  RunResult r =
      run_in(dir, kSongexport, {"--title", "t", "-t", "svg", "/dev/stdin"},
             read_file(dir.file("SONG1.DAT")).value_or(""));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(r.out == picture);

  write_file(dir.file("SONG1.DAT"),
             *read_file(dir.file("SONG1.DAT")) + std::string("D\x00\x00", 3));
  r = songexport(dir, {"--title", "t", "-o", "damaged.svg"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("the notes before it were exported"), std::string::npos)
      << r.err;
  EXPECT_TRUE(read_file(dir.file("damaged.svg")) == picture);
}

}  // namespace
}  // namespace songentry
