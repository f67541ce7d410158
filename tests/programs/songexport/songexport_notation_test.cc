// How songexport's scores spell and beam, as the notation programs read
// them: abc2midi plays the ABC back to the pitches of songexport's MIDI,
// abcm2ps draws it without a word, a MusicXML reader (support/
// musicxml_notes.py) and MuseScore read the spelling of the MusicXML, and
// musicxml2ly and LilyPond its beams.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_fixture.h"

namespace songentry {
namespace {

// The fields of the reader's lines of `kind` ("note" or "rest"), one
// vector a line, without the kind.
std::vector<std::vector<std::string>> read_lines(const std::string& out,
                                                 const std::string& kind) {
  std::vector<std::vector<std::string>> read;
  for (const std::string& line : only(lines_of(out), kind)) {
    std::vector<std::string> fields;
    size_t at = kind.size() + 1;
    while (at <= line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      // A hook's two words stay one field.
      if (line.compare(at, 8, "forward ") == 0 ||
          line.compare(at, 9, "backward ") == 0) {
        end = line.find(' ', end + 1);
        if (end == std::string::npos) end = line.size();
      }
      fields.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    read.push_back(fields);
  }
  return read;
}

// The MusicXML reader's notes of `file`.
std::vector<std::vector<std::string>> musicxml_notes(const TempDir& dir,
                                                     const std::string& file) {
  RunResult read = run_tool(
      kSystemPython, {kReaders + "/musicxml_notes.py", dir.file(file)}, dir);
  EXPECT_EQ(read.exit_status, 0) << read.err;
  return read_lines(read.out, "note");
}

// The pitches of a MIDI file's notes, in order.
std::vector<std::string> midi_pitches(const TempDir& dir,
                                      const std::string& file) {
  RunResult read = run_tool(kSystemPython,
                            {kReaders + "/midi_notes.py", dir.file(file)}, dir);
  EXPECT_EQ(read.exit_status, 0) << read.err;
  std::vector<std::string> pitches;
  for (const auto& fields : read_lines(read.out, "note")) {
    pitches.push_back(fields.at(0));
  }
  return pitches;
}

// The notes of an ABC text after its header.
std::string abc_body(const std::string& abc) {
  const size_t key = abc.find("\nK:");
  if (key == std::string::npos) return abc;
  return abc.substr(abc.find('\n', key + 1) + 1);
}

// MuseScore's tonal pitch class of a written name: C is 14, each fifth up
// one more, a sharp 7 more (F# 20, Gb 8).
int tonal_pitch_class(const std::string& name) {
  const std::string fifths = "FCGDAEB";
  int tpc = 13 + static_cast<int>(fifths.find(name[0]));
  if (name[1] == '#') tpc += 7;
  if (name[1] == 'b') tpc -= 7;
  return tpc;
}

// The <tpc> of each note of a MuseScore file, in order.
std::vector<int> muse_pitch_classes(const std::string& mscx) {
  std::vector<int> classes;
  const std::string open = "<tpc>";
  for (size_t at = mscx.find(open); at != std::string::npos;
       at = mscx.find(open, at + 1)) {
    classes.push_back(std::stoi(mscx.substr(at + open.size())));
  }
  return classes;
}

const std::vector<std::string> kChromaticMaps = {
    "--map", "1=C#4", "--map", "2=D#4", "--map", "3=F#4",
    "--map", "4=G#4", "--map", "5=A#4", "--map", "X=F#4"};

struct SpeltTune {
  const char* what;
  Song song;
  std::vector<std::string> args;
  const char* key;    // the K: line's key
  const char* body;   // the ABC after the header
  const char* names;  // the MusicXML's written names
};

// One small tune per rule of spelling by function.
const SpeltTune kSpeltTunes[] = {
    {"in F, a lower neighbour F# is no G flat",
     {{'F', 1}, {'A', 1}, {'G', 1}, {'X', 1}, {'G', 4}},
     {"--key", "F"},
     "F",
     "F A G ^F | G4 |]\n",
     "F4 A4 G4 F#4 G4"},
    {"in F, an upper neighbour Ab falls back to G",
     {{'F', 1}, {'G', 1}, {'4', 1}, {'G', 1}, {'F', 4}},
     {"--key", "F"},
     "F",
     "F G _A G | F4 |]\n",
     "F4 G4 Ab4 G4 F4"},
    {"in Bb, F# rising to G",
     {{'F', 1}, {'X', 1}, {'G', 2}},
     {"--key", "Bb"},
     "Bb",
     "F ^F G2 |]\n",
     "F4 F#4 G4"},
    {"with no key, a chromatic line: sharps rising, flats falling, in C",
     {{'C', 0.5F},
      {'1', 0.5F},
      {'D', 0.5F},
      {'2', 0.5F},
      {'E', 0.5F},
      {'F', 0.5F},
      {'3', 0.5F},
      {'G', 0.5F},
      {'G', 0.5F},
      {'3', 0.5F},
      {'F', 0.5F},
      {'E', 0.5F},
      {'2', 0.5F},
      {'D', 0.5F},
      {'1', 0.5F},
      {'C', 0.5F}},
     {},
     "C",
     "C/2^C/2 D/2^D/2 E/2F/2 ^F/2G/2 | G/2_G/2 F/2E/2 _E/2D/2 _D/2C/2 |]\n",
     "C4 C#4 D4 D#4 E4 F4 F#4 G4 G4 Gb4 F4 E4 Eb4 D4 Db4 C4"},
    {"in D minor the leading note is C#, falling too",
     {{'D', 1}, {'1', 1}, {'C', 1}, {'D', 1}},
     {"--key", "Dm"},
     "Dm",
     "D ^C =C D |]\n",
     "D4 C#4 C4 D4"},
    {"in A minor G# falls to G and is still G#",
     {{'A', 1}, {'4', 1}, {'G', 1}, {'A', 1}},
     {"--key", "Am"},
     "Am",
     "A ^G =G A |]\n",
     "A4 G#4 G4 A4"},
    // The last F# shows its sharp again: a reader that takes =f for every
    // octave would read F.
    {"with no key, F# major's pitches with F: B major, not E#",
     {{'3', 1},
      {'4', 1},
      {'5', 1},
      {'B', 1},
      {'1', 1},
      {'2', 1},
      {'F', 1},
      {'3', 1}},
     {"--map", "1=C#5", "--map", "2=D#5", "--map", "F=F5"},
     "B",
     "F G A B | c d =f ^F |]\n",
     "F#4 G#4 A#4 B4 C#5 D#5 F5 F#4"},
};

TEST(SongexportSpelling, AccidentalsByFunctionReadBackByAbcAndMusicXmlTools) {
  const std::optional<std::string> abcm2ps = find_in_path("abcm2ps");
  const std::optional<std::string> abc2midi = find_in_path("abc2midi");
  if (!abcm2ps || !abc2midi || !system_python_has("mido")) {
    GTEST_SKIP() << "abcm2ps, abc2midi (Debian: abcm2ps, abcmidi) or "
                 << kSystemPython
                 << " with mido is not installed; tools/install-deps.sh "
                    "installs them";
  }
  const std::optional<std::string> mscore = find_in_path("mscore3");
  for (const SpeltTune& tune : kSpeltTunes) {
    SCOPED_TRACE(tune.what);
    TempDir dir;
    write_song(dir, tune.song);
    const std::vector<std::string> args = with(kChromaticMaps, tune.args);
    for (const char* out : {"tune.abc", "tune.mid", "tune.musicxml"}) {
      RunResult exported = songexport(dir, with(args, {"-o", out}));
      ASSERT_EQ(exported.exit_status, 0) << exported.err;
    }
    const std::string abc = read_file(dir.file("tune.abc")).value_or("");
    EXPECT_NE(abc.find(std::string("\nK:") + tune.key + "\n"),
              std::string::npos)
        << abc;
    EXPECT_EQ(abc_body(abc), tune.body);

    RunResult drawn = run_tool(*abcm2ps, {"-O", "tune.ps", "tune.abc"}, dir);
    EXPECT_EQ(drawn.exit_status, 0);
    EXPECT_EQ((drawn.out + drawn.err).find("arning"), std::string::npos)
        << drawn.out + drawn.err;
    RunResult played = run_tool(*abc2midi, {"tune.abc", "-o", "back.mid"}, dir);
    EXPECT_EQ(played.exit_status, 0) << played.out;
    const std::vector<std::string> pitches = midi_pitches(dir, "tune.mid");
    EXPECT_EQ(midi_pitches(dir, "back.mid"), pitches);

    std::string names;
    std::vector<int> classes;
    size_t at = 0;
    for (const auto& note : musicxml_notes(dir, "tune.musicxml")) {
      EXPECT_EQ(note.at(1), pitches.at(at++));
      names += (names.empty() ? "" : " ") + note.at(2);
      classes.push_back(tonal_pitch_class(note.at(2)));
    }
    EXPECT_EQ(names, tune.names);
    if (!mscore) continue;  // MuseScore is a reader more where it is
    RunResult muse = run_tool(env_binary(),
                              {"QT_QPA_PLATFORM=offscreen", *mscore, "-o",
                               "muse.mscx", "tune.musicxml"},
                              dir);
    ASSERT_EQ(muse.exit_status, 0) << muse.err;
    EXPECT_EQ(muse_pitch_classes(read_file(dir.file("muse.mscx")).value_or("")),
              classes);
  }
}

struct BeamedTune {
  const char* what;
  Song song;
  std::vector<std::string> args;
  const char* body;  // the ABC after the header, whose blanks part groups
  // Each note's value and its beams of number 1 and 2, and each rest's
  // value and beam of number 1, as the MusicXML reader reads them.
  std::vector<std::string> beams;
  std::vector<std::string> rests;
};

const BeamedTune kBeamedTunes[] = {
    {"a reel in 4/4: eighths, sixteenths, a dotted pair, a triplet",
     {{'G', 0.5F},
      {'A', 0.5F},
      {'B', 0.25F},
      {'c', 0.25F},
      {'d', 0.25F},
      {'B', 0.25F},
      {'A', 0.75F},
      {'G', 0.25F},
      {'A', 1},
      {'B', 0.25F},
      {'c', 0.5F},
      {'d', 0.25F},
      {'e', 1.0F / 3},
      {'d', 1.0F / 3},
      {'c', 1.0F / 3},
      {'B', 0.5F},
      {'A', 0.5F},
      {'G', 1}},
     {"--key", "G"},
     "G/2A/2 B/4c/4d/4B/4 A3/4G/4 A | B/4c/2d/4 (3e/2d/2c/2 B/2A/2 G |]\n",
     {"eighth begin -", "eighth end -", "16th begin begin",
      "16th continue continue", "16th continue continue", "16th end end",
      "eighth begin -", "16th end backward hook", "quarter - -",
      "16th begin forward hook", "eighth continue -", "16th end backward hook",
      "eighth begin -", "eighth continue -", "eighth end -", "eighth begin -",
      "eighth end -", "quarter - -"},
     {}},
    {"a jig in 6/8: by the dotted quarter; a lone eighth keeps its flag; "
     "an eighth rest is under the beam, as abcm2ps draws BzA",
     {{'D', 0.5F},
      {'G', 0.5F},
      {'G', 0.5F},
      {'B', 0.5F},
      {'G', 0.5F},
      {'B', 0.5F},
      {'d', 1},
      {'B', 0.5F},
      {'c', 1},
      {'A', 0.5F},
      {'B', 0.5F},
      {'z', 0.5F},
      {'A', 0.5F},
      {'G', 1.5F}},
     {"--key", "G", "--meter", "6/8"},
     "DGG BGB | d2B c2A | BzA G3 |]\n",
     {"eighth begin -", "eighth continue -", "eighth end -", "eighth begin -",
      "eighth continue -", "eighth end -", "quarter - -", "eighth - -",
      "quarter - -", "eighth - -", "eighth begin -", "eighth end -",
      "quarter - -"},
     {"eighth continue"}},
};

TEST(SongexportBeams, MusicXmlBeamsAsAbcGroupsReadByLilyPond) {
  const std::optional<std::string> musicxml2ly = find_in_path("musicxml2ly");
  const std::optional<std::string> lilypond = find_in_path("lilypond");
  if (!musicxml2ly || !lilypond) {
    GTEST_SKIP() << "musicxml2ly and lilypond (Debian: lilypond) are not "
                    "installed; tools/install-deps.sh installs them";
  }
  const std::optional<std::string> xmllint = find_in_path("xmllint");
  for (const BeamedTune& tune : kBeamedTunes) {
    SCOPED_TRACE(tune.what);
    TempDir dir;
    write_song(dir, tune.song);
    for (const char* out : {"tune.abc", "tune.musicxml"}) {
      RunResult exported = songexport(dir, with(tune.args, {"-o", out}));
      ASSERT_EQ(exported.exit_status, 0) << exported.err;
    }
    EXPECT_EQ(abc_body(read_file(dir.file("tune.abc")).value_or("")),
              tune.body);
    std::vector<std::string> beams;
    size_t begun = 0;
    for (const auto& note : musicxml_notes(dir, "tune.musicxml")) {
      beams.push_back(note.at(3) + " " + note.at(5) + " " + note.at(6));
      if (note.at(5) == "begin") ++begun;
    }
    EXPECT_EQ(beams, tune.beams);
    RunResult read = run_tool(
        kSystemPython,
        {kReaders + "/musicxml_notes.py", dir.file("tune.musicxml")}, dir);
    std::vector<std::string> rests;
    for (const auto& rest : read_lines(read.out, "rest")) {
      rests.push_back(rest.at(1) + " " + rest.at(2));
    }
    EXPECT_EQ(rests, tune.rests);
    if (xmllint) {
      // Another reader counts the beams of number 1 that begin a group.
      RunResult counted =
          run_tool(*xmllint,
                   {"--xpath", "count(//beam[@number='1'][text()='begin'])",
                    dir.file("tune.musicxml")},
                   dir);
      std::string count = counted.out;
      while (!count.empty() && count.back() == '\n') count.pop_back();
      EXPECT_EQ(count, std::to_string(begun)) << counted.err;
    }

    // musicxml2ly turns each beamed group into [ ... ], which LilyPond
    // engraves.
    RunResult converted =
        run_tool(*musicxml2ly, {"-o", "tune.ly", "tune.musicxml"}, dir);
    EXPECT_EQ(converted.exit_status, 0) << converted.err;
    const std::string ly = read_file(dir.file("tune.ly")).value_or("");
    size_t opened = 0;
    for (size_t at = ly.find('['); at != std::string::npos;
         at = ly.find('[', at + 1)) {
      ++opened;
    }
    EXPECT_EQ(opened, begun) << ly;
    RunResult engraved =
        run_tool(*lilypond, {"-s", "--png", "-o", "tune", "tune.ly"}, dir);
    EXPECT_EQ(engraved.exit_status, 0) << engraved.err;
    EXPECT_TRUE(read_file(dir.file("tune.png")).has_value());
  }
}

}  // namespace
}  // namespace songentry
