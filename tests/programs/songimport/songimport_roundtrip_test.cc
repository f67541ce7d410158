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
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
     {"--key", "F", "--meter", "2/4", "--title", "The Polka", "--map", "X=Bb4",
      "--map", "Y=C#5"},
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
  ASSERT_EQ(run_in(dir, kSongimport, {"-o", "t.dat", "t.txt"}).exit_status, 0);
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
  const std::string header = read_file(dir.file("back.dat.tune")).value_or("");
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
    if (!skipped) {
      EXPECT_TRUE(has_line(header, line)) << line << "\n" << header;
    }
  }
}

TEST(SongimportRoundTrip, SongexportsMidiComesBackWithItsHeader) {
  for (const Tune& tune : kTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_tune(dir, tune);
    bool exact = false;
    const std::string header =
        import_and_export(dir, "t.mid", tune, {}, &exact);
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
    RunResult r = run_in(dir, *musicxml2ly, {"-o", "t.ly", "t.musicxml"});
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
      ASSERT_EQ(
          run_in(dir, kSongimport, {"--replace", "-o", "back.dat", "short.txt"})
              .exit_status,
          0);
      ASSERT_EQ(run_in(dir, kSongexport,
                       {"--pickup", option_of(tune, "--pickup"), "-o",
                        "back.mid", "back.dat"})
                    .exit_status,
                0);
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

// A Standard MIDI File of format 0 written here, as a keyboard or a
// sequencer would: 480 ticks a beat, the meta events of a score, then the
// notes.
class PlayedFile {
 public:
  PlayedFile(int tempo_bpm, const std::string& title, int fifths) {
    meta(0x03, title);
    head_ += std::string("\0\xC0\0", 3);  // piano
    meta(0x58, std::string("\x04\x02\x18\x08", 4));
    meta(0x59, std::string{static_cast<char>(fifths), 0});
    const uint32_t tempo = static_cast<uint32_t>(60000000 / tempo_bpm);
    meta(0x51,
         std::string{static_cast<char>(tempo >> 16),
                     static_cast<char>(tempo >> 8), static_cast<char>(tempo)});
  }
  // A note from `start` to `end`, in beats.
  void note(double start, double end, int pitch) {
    events_.push_back({ticks(end), 0, pitch});
    events_.push_back({ticks(start), 1, pitch});
  }
  std::string bytes(double end) {
    std::sort(events_.begin(), events_.end());
    std::string track = head_;
    uint64_t at = 0;
    for (const Event& event : events_) {
      varlen(event.tick - at, &track);
      at = event.tick;
      track += static_cast<char>(event.on ? 0x90 : 0x80);
      track += static_cast<char>(event.pitch);
      track += static_cast<char>(event.on ? 0x50 : 0x40);
    }
    varlen(std::max(ticks(end), at) - at, &track);
    track += std::string("\xFF\x2F\x00", 3);
    std::string file("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);
    file += "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8) {
      file += static_cast<char>(track.size() >> shift);
    }
    return file + track;
  }

 private:
  struct Event {
    uint64_t tick;
    int on;  // an end before a start at one tick
    int pitch;
    bool operator<(const Event& other) const {
      return std::tie(tick, on, pitch) <
             std::tie(other.tick, other.on, other.pitch);
    }
  };
  static uint64_t ticks(double beats) {
    return static_cast<uint64_t>(std::llround(std::max(beats, 0.0) * 480));
  }
  static void varlen(uint64_t value, std::string* out) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0) {
      bytes.insert(bytes.begin(), static_cast<char>((value & 0x7F) | 0x80));
    }
    *out += bytes;
  }
  void meta(int type, const std::string& data) {
    head_ += std::string("\0\xFF", 2);
    head_ += static_cast<char>(type);
    head_ += static_cast<char>(data.size());
    head_ += data;
  }
  std::string head_;
  std::vector<Event> events_;
};

// A seeded generator of uniform numbers in [0, 1), the same everywhere.
class Seeded {
 public:
  explicit Seeded(uint64_t seed) : state_(seed) {}
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) * 0x1.0p-53;
  }

 private:
  uint64_t state_;
};

// A played version of a tune (a hornpipe in D at 100 beats a minute, with
// eighths, eighth-note triplets, a dotted quarter and rests): each note
// starts up to 0.02 s early or late and is held 70 to 100 % of its length.
// --quantize gives back the tune as written, as an import with no options
// gives it from songexport's file of the written tune.
TEST(SongimportPlayed, AKeyboardTakeComesBackAsTheWrittenTune) {
  // (pitch, beats); a pitch of 0 is a rest.
  const std::vector<std::pair<int, double>> tune = {
      {62, 0.5}, {66, 0.5}, {69, 0.5},     {74, 0.5},     {73, 1},
      {71, 0.5}, {69, 0.5}, {67, 1.0 / 3}, {66, 1.0 / 3}, {64, 1.0 / 3},
      {62, 1},   {0, 1},    {69, 1.5},     {68, 0.5},     {69, 1},
      {74, 0.5}, {76, 0.5}, {78, 1.0 / 3}, {76, 1.0 / 3}, {74, 1.0 / 3},
      {73, 1},   {0, 0.5},  {74, 2.5}};
  TempDir dir;
  {
    // The written tune, through songexport: the letters' plain meaning,
    // its sharps mapped.
    std::vector<std::string> options = {
        "--key", "D",     "--tempo", "100",   "--title", "Played", "--map",
        "X=C#5", "--map", "F=F#4",   "--map", "f=F#5",   "--map",  "W=G#4"};
    std::string fixed;
    for (size_t i = 0; i < tune.size(); ++i) {
      const int pitch = tune[i].first;
      char letter = 'z';
      if (pitch == 62) letter = 'D';
      if (pitch == 64) letter = 'E';
      if (pitch == 66) letter = 'F';
      if (pitch == 67) letter = 'G';
      if (pitch == 68) letter = 'W';
      if (pitch == 69) letter = 'A';
      if (pitch == 71) letter = 'B';
      if (pitch == 73) letter = 'X';
      if (pitch == 74) letter = 'd';
      if (pitch == 76) letter = 'e';
      if (pitch == 78) letter = 'f';
      char line[64];
      std::snprintf(line, sizeof line, "%c %.17g\n", letter, tune[i].second);
      fixed += line;
    }
    write_file(dir.file("t.txt"), fixed);
    ASSERT_EQ(run_in(dir, kSongimport, {"-o", "t.dat", "t.txt"}).exit_status,
              0);
    options.insert(options.end(), {"-o", "t.mid", "t.dat"});
    RunResult r = run_in(dir, kSongexport, options);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    r = run_in(dir, kSongimport, {"-o", "written.dat", "t.mid"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  const std::string written = run_in(dir, kSonglist, {"written.dat"}).out;
  const std::string header =
      read_file(dir.file("written.dat.tune")).value_or("");
  ASSERT_NE(written, "");
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Seeded random(seed);
    PlayedFile played(100, "Played", 2);
    double at = 0;
    for (const auto& [pitch, beats] : tune) {
      if (pitch != 0) {
        // 0.02 s at 100 beats a minute is 1/30 of a beat.
        const double start = at + (random.next() * 2 - 1) * 0.02 * 100 / 60;
        const double held = beats * (0.7 + 0.3 * random.next());
        played.note(start, start + held, pitch);
      }
      at += beats;
    }
    write_file(dir.file("played.mid"), played.bytes(at));
    ::unlink(dir.file("played.dat").c_str());
    RunResult r = run_in(dir, kSongimport,
                         {"--quantize", "-o", "played.dat", "played.mid"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("played.mid: quantized: "), std::string::npos)
        << r.err;
    EXPECT_EQ(run_in(dir, kSonglist, {"played.dat"}).out, written) << r.err;
    EXPECT_EQ(read_file(dir.file("played.dat.tune")).value_or(""), header);
    if (seed == 1) std::cout << r.err;
  }
}

// abc2midi starts every note a tick late and ends its track 25 ticks
// after the last note; MuseScore's files are the round trips' above.
TEST(SongimportGaps, Abc2midisTuneComesBackNoteForNote) {
  const auto abc2midi = find_in_path("abc2midi");
  if (!abc2midi) {
    if (std::getenv("SONGENTRY_CI") != nullptr) FAIL() << "no abc2midi";
    GTEST_SKIP() << "abc2midi is not installed";
  }
  TempDir dir;
  // Amazing Grace (traditional), with a rest.
  write_file(dir.file("t.abc"),
             "X:1\nT:Amazing Grace\nM:3/4\nL:1/8\nK:G\n"
             "D2|G4 BG|B4 A2|G4 E2|D4 D2|G4 BG|B4 A2|d4 z2|d6|]\n");
  RunResult r = run_in(dir, *abc2midi, {"t.abc", "-o", "t.mid"});
  ASSERT_TRUE(read_file(dir.file("t.mid"))) << r.out << r.err;
  const std::string tune =
      "D 1\nG 2\nB 0.5\nG 0.5\nB 2\nA 1\nG 2\nE 1\nD 2\nD 1\nG 2\nB 0.5\n"
      "G 0.5\nB 2\nA 1\nd 2\nz 1\nd 3\n";
  r = run_in(dir, kSongimport, {"-o", "t.dat", "t.mid"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string listed = run_in(dir, kSonglist, {"t.dat"}).out;
  ASSERT_EQ(listed.substr(0, tune.size()), tune) << listed;
  // What follows is the rest to abc2midi's end of track, under a beat.
  const std::string tail = listed.substr(tune.size());
  ASSERT_EQ(tail.substr(0, 2), "z ") << listed;
  EXPECT_LT(std::stod(tail.substr(2)), 0.1) << listed;
  const std::string header = read_file(dir.file("t.dat.tune")).value_or("");
  for (const char* line : {"title Amazing Grace", "meter 3/4", "key G"}) {
    EXPECT_TRUE(has_line(header, line)) << line << "\n" << header;
  }
  // Without the rule, the ticks are as abc2midi wrote them.
  r = run_in(dir, kSongimport,
             {"--keep-gaps", "--replace", "-o", "t.dat", "t.mid"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(run_in(dir, kSonglist, {"t.dat"}).out.substr(0, tune.size()), tune);
}

// A million notes import in the memory of a few: the tracks are read where
// they lie.
TEST(SongimportMemory, AMillionNotesTakeLessThan16MiB) {
  constexpr long kLimitKiB = 16 * 1024;
  TempDir dir;
  // The peak memory of an import of `count` notes.
  const auto peak_of = [&dir](int count) -> long {
    {
      // Built in a scope of its own, so that its pages are given back
      // before the program starts: a child's peak counts the parent's
      // pages until it runs the program.
      std::string track = std::string("\x00\xFF\x59\x02\x02\x00", 6);
      const int pitches[] = {62, 64, 66, 67, 69, 71, 73, 74, 75};
      for (int i = 0; i < count; ++i) {
        const char pitch = static_cast<char>(pitches[i % 9]);
        // On at once, off after 240 ticks (0x81 0x70), the next on at once.
        track += std::string{0x00, static_cast<char>(0x90), pitch, 0x50};
        track += std::string{static_cast<char>(0x81), 0x70,
                             static_cast<char>(0x80), pitch, 0x40};
      }
      track += std::string("\x00\xFF\x2F\x00", 4);
      std::string file("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk", 18);
      for (int shift = 24; shift >= 0; shift -= 8) {
        file += static_cast<char>(track.size() >> shift);
      }
      write_file(dir.file("big.mid"), file + track);
    }
    RunOptions options =
        options_in(dir, {"--replace", "-o", "big.dat", "big.mid"});
    options.timeout = std::chrono::minutes(3);
    RunResult r = run_program(kSongimport, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("key D"), std::string::npos) << r.err;
    EXPECT_EQ(stat_of(dir.file("big.dat")).st_size, 5L * count);
    return r.max_rss_kib;
  };
  const long few = peak_of(1000);
  const long many = peak_of(1000000);
  // From a pipe too: the shell's peak is that of the programs it waited
  // for.
  RunOptions piped = options_in(
      dir, {"-c", "cat big.mid | \"$0\" --replace -o pipe.dat", kSongimport});
  piped.timeout = std::chrono::minutes(3);
  const RunResult from_pipe = run_program("/bin/sh", piped);
  EXPECT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
  EXPECT_EQ(read_file(dir.file("pipe.dat")), read_file(dir.file("big.dat")));
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory, so "
                    "the peak memory is not measured here";
  }
  EXPECT_LT(many, kLimitKiB);
  EXPECT_LT(many, few + 2048) << "1000 notes: " << few << " KiB";
  EXPECT_LT(from_pipe.max_rss_kib, few + 2048);
  std::cout << "peak memory: " << few << " KiB at 1000 notes, " << many
            << " KiB at 1000000, " << from_pipe.max_rss_kib
            << " KiB from a pipe\n";
}

}  // namespace
}  // namespace songentry
