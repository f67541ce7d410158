// songexport's scores as notation programs read them: abcm2ps draws the
// ABC, abc2abc checks its bars and abc2midi plays it back; MuseScore
// imports the MIDI and the MusicXML, and musicxml2ly and LilyPond the
// MusicXML, of five public-domain tunes, whose MusicXML beams are read
// with support/musicxml_notes.py, and of five folk tunes in their own
// rhythms, written for these tests.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midi/midi_writer.h"
#include "programs/songexport/songexport_fixture.h"

namespace songentry {
namespace {

// The notes of a MIDI file as "pitch start end", times in 1/480 beat, from
// a reader that writes `ticks` a beat and moves starts and ends by
// `start_shift` and `end_shift` ticks (abc2midi starts each note a tick
// late; MuseScore ends each a tick early).
std::vector<std::string> notes_of(const TempDir& dir, const std::string& midi,
                                  int ticks, int start_shift = 0,
                                  int end_shift = 0) {
  RunResult read =
      run_tool(kSystemPython, {kReaders + "/midi_notes.py", midi}, dir);
  EXPECT_EQ(read.exit_status, 0) << midi << ": " << read.err;
  std::vector<std::string> notes;
  for (const std::string& line : only(lines_of(read.out), "note")) {
    std::istringstream in(line);
    std::string word;
    int64_t pitch;
    int64_t start;
    int64_t end;
    in >> word >> pitch >> start >> end;
    notes.push_back(std::to_string(pitch) + " " +
                    std::to_string((start - start_shift) * 480 / ticks) + " " +
                    std::to_string((end - end_shift) * 480 / ticks));
  }
  return notes;
}

// Whether a notation program's run ended with status 0 and with none of
// `problems` in `said`, the part of its output where it tells them.
testing::AssertionResult clean(const RunResult& run, const std::string& said,
                               std::initializer_list<const char*> problems) {
  bool found = false;
  for (const char* problem : problems) {
    found = found || said.find(problem) != std::string::npos;
  }
  if (run.exit_status == 0 && !found) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "status " << run.exit_status << ", saying:\n"
         << said;
}

TEST(SongexportAbc, AbcmdpsDrawsItAndAbc2midiReadsBackTheTune) {
  std::optional<std::string> abcm2ps = find_in_path("abcm2ps");
  std::optional<std::string> abc2midi = find_in_path("abc2midi");
  if (!abcm2ps || !abc2midi || !system_python_has("mido")) {
    GTEST_SKIP() << "abcm2ps, abc2midi or " << kSystemPython
                 << " with mido is not installed; tools/install-deps.sh "
                    "installs them";
  }
  TempDir dir;
  TuneMeaning meaning = tune_meaning();
  meaning.letters.set('1', 40);  // E2
  meaning.letters.set('2', 97);  // C#7
  Song song = kTune;
  song.insert(song.end(), {{'1', 1.5F}, {'2', 0.125F}, {'C', 4}, {'#', 5}});
  write_song(dir, song);
  RunResult r = songexport(dir, {"--map", "#=F#4", "--map", "1=E2", "--map",
                                 "2=C#7", "-o", "tune.abc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(
      r.err,
      "songexport: SONG1.DAT: the letter 'z' has no pitch; 2 notes taken "
      "as rests\n"
      "songexport: SONG1.DAT: 3 notes snapped to the nearest length a score "
      "shows (1/32 beat, or a triplet's third within 1/64 beat)\n");

  RunResult drawn = run_tool(*abcm2ps, {"-O", "tune.ps", "tune.abc"}, dir);
  EXPECT_TRUE(clean(drawn, drawn.out + drawn.err, {"error"}));

  RunResult played = run_tool(*abc2midi, {"tune.abc", "-o", "back.mid"}, dir);
  EXPECT_TRUE(clean(played, played.out, {"Error", "Warning"}));
  // abc2midi writes 480 ticks to the quarter note and starts each note one
  // tick late, after any note off at the same time; the lengths are the
  // tune's, snapped to 1/32 beat at their ends (none is near a third).
  const std::vector<std::string> pitches_and_times =
      notes_of(dir, dir.file("back.mid"), 480, 1);
  std::vector<std::string> expected;
  const Tune tune = make_tune(song, meaning);
  for (const TuneNote& note : tune.notes) {
    if (note.pitch == kRest) continue;
    expected.push_back(std::to_string(note.pitch) + " " +
                       std::to_string(std::llround(note.start * 32) * 15) +
                       " " + std::to_string(std::llround(note.end * 32) * 15));
  }
  EXPECT_EQ(pitches_and_times, expected);
}

// Five public-domain tunes (tests/data/tunes, as songlist lists them),
// each with the options a musician would give it.
struct FixtureTune {
  const char* name;
  std::vector<std::string> args;
  const char* title;
  int fifths;  // the key MuseScore should read
  int beats;   // and the meter
  int unit;
};
const FixtureTune kFixtureTunes[] = {
    {"scale", {"--title", "C major scale"}, "C major scale", 0, 4, 4},
    {"twinkle",
     {"--title", "Twinkle, Twinkle, Little Star", "--map", "z=rest"},
     "Twinkle, Twinkle, Little Star",
     0,
     4,
     4},
    {"frere-jacques",
     {"--title", "Fr\xC3\xA8re Jacques", "--key", "G"},
     "Fr\xC3\xA8re Jacques",
     1,
     4,
     4},
    {"ode-to-joy",
     {"--title", "Ode to Joy", "--key", "D", "--map", "X=F#4", "--map", "Y=A3"},
     "Ode to Joy",
     2,
     4,
     4},
    {"amazing-grace",
     {"--title", "Amazing Grace", "--meter", "3/4", "--pickup", "1", "--key",
      "G"},
     "Amazing Grace",
     1,
     3,
     4},
};

// abcm2ps draws each tune's ABC without a warning, abc2abc finds no error
// in its bars, and abc2midi plays songexport's MIDI notes.
TEST(SongexportScores, FiveTunesInAbcReadByAbcTools) {
  const std::optional<std::string> abcm2ps = find_in_path("abcm2ps");
  const std::optional<std::string> abc2abc = find_in_path("abc2abc");
  const std::optional<std::string> abc2midi = find_in_path("abc2midi");
  if (!abcm2ps || !abc2abc || !abc2midi || !system_python_has("mido")) {
    GTEST_SKIP() << "abcm2ps, abc2abc, abc2midi (Debian: abcm2ps, abcmidi) or "
                 << kSystemPython
                 << " with mido is not installed; tools/install-deps.sh "
                    "installs them";
  }
  for (const FixtureTune& tune : kFixtureTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_song(dir, fixture_song(tune.name));
    ASSERT_EQ(songexport(dir, with(tune.args, {"-o", "tune.abc"})).exit_status,
              0);
    ASSERT_EQ(songexport(dir, with(tune.args, {"-o", "tune.mid"})).exit_status,
              0);
    const std::string abc = read_file(dir.file("tune.abc")).value_or("");
    EXPECT_NE(abc.find(std::string("\nT:") + tune.title + "\n"),
              std::string::npos)
        << abc;
    RunResult drawn = run_tool(*abcm2ps, {"-O", "tune.ps", "tune.abc"}, dir);
    EXPECT_TRUE(clean(drawn, drawn.out + drawn.err, {"arning", "rror"}));
    RunResult checked = run_tool(*abc2abc, {"tune.abc"}, dir);
    EXPECT_TRUE(clean(checked, checked.out + checked.err, {"rror"}));
    RunResult played = run_tool(*abc2midi, {"tune.abc", "-o", "back.mid"}, dir);
    EXPECT_TRUE(clean(played, played.out, {"Warning", "Error"}));
    const std::vector<std::string> notes =
        notes_of(dir, dir.file("tune.mid"), kMidiTicksPerBeat);
    EXPECT_FALSE(notes.empty());
    EXPECT_EQ(notes_of(dir, dir.file("back.mid"), 480, 1), notes);
  }
}

// MuseScore 3 imports songexport's MIDI with the title (as the part's
// name), key and meter given, and its MusicXML with the same notes as
// songexport's MIDI; musicxml2ly imports the MusicXML without error, and
// LilyPond plays the same notes.
TEST(SongexportScores, FiveTunesReadByMuseScoreAndLilyPond) {
  const std::optional<std::string> mscore = find_in_path("mscore3");
  const std::optional<std::string> musicxml2ly = find_in_path("musicxml2ly");
  const std::optional<std::string> lilypond = find_in_path("lilypond");
  if (!mscore || !musicxml2ly || !lilypond || !system_python_has("mido")) {
    GTEST_SKIP() << "mscore3 (Debian: musescore3), musicxml2ly and lilypond "
                    "(lilypond) or "
                 << kSystemPython
                 << " with mido is not installed; tools/install-deps.sh "
                    "installs them";
  }
  for (const FixtureTune& tune : kFixtureTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_song(dir, fixture_song(tune.name));
    ASSERT_EQ(
        songexport(dir, with(tune.args, {"-o", "tune.musicxml"})).exit_status,
        0);
    ASSERT_EQ(songexport(dir, with(tune.args, {"-o", "tune.mid"})).exit_status,
              0);
    const std::vector<std::string> notes =
        notes_of(dir, dir.file("tune.mid"), kMidiTicksPerBeat);

    // MuseScore, headless.
    const auto muse = [&](const char* out, const char* in) {
      RunResult r =
          run_tool(env_binary(),
                   {"QT_QPA_PLATFORM=offscreen", *mscore, "-o", out, in}, dir);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_NE(r.err.find("success"), std::string::npos) << r.err;
    };
    muse("muse.mid", "tune.musicxml");
    EXPECT_EQ(notes_of(dir, dir.file("muse.mid"), 480, 0, -1), notes);
    muse("muse.mscx", "tune.mid");
    const std::string imported = read_file(dir.file("muse.mscx")).value_or("");
    // The title is the track's name, which MuseScore gives the part.
    EXPECT_NE(imported.find(", " + std::string(tune.title) + "</trackName>"),
              std::string::npos);
    EXPECT_NE(imported.find("<sigN>" + std::to_string(tune.beats) +
                            "</sigN>\n            <sigD>" +
                            std::to_string(tune.unit) + "</sigD>"),
              std::string::npos);
    if (tune.fifths == 0) {
      EXPECT_EQ(imported.find("<KeySig>"), std::string::npos);
    } else {
      EXPECT_NE(imported.find("<KeySig>\n            <accidental>" +
                              std::to_string(tune.fifths) + "</accidental>"),
                std::string::npos);
    }

    // Every eighth and shorter note next to another in its beat (a dotted
    // quarter in compound meters) has a beam, and no longer note has one.
    RunResult read = run_tool(
        kSystemPython,
        {kReaders + "/musicxml_notes.py", dir.file("tune.musicxml")}, dir);
    EXPECT_EQ(read.exit_status, 0) << read.err;
    struct Read {
      std::string measure, type, beam;
      int64_t beat;
    };
    std::vector<Read> read_notes;
    const bool compound =
        tune.unit == 8 && tune.beats % 3 == 0 && tune.beats > 3;
    for (const std::string& line : only(lines_of(read.out), "note")) {
      std::istringstream in(line);
      std::string word, pitch, name, accidental, beam2;
      Read note;
      int64_t start = 0;
      in >> word >> note.measure >> pitch >> name >> note.type >> accidental >>
          note.beam >> beam2 >> start;
      note.beat = start / (compound ? 144 : 96);
      read_notes.push_back(note);
    }
    const auto short_note = [](const Read& note) {
      return note.type == "eighth" || note.type == "16th" ||
             note.type == "32nd" || note.type == "64th" || note.type == "128th";
    };
    for (size_t i = 0; i < read_notes.size(); ++i) {
      const Read& note = read_notes[i];
      const auto beside = [&](size_t j) {
        return j < read_notes.size() && short_note(read_notes[j]) &&
               read_notes[j].measure == note.measure &&
               read_notes[j].beat == note.beat;
      };
      const bool beamed = short_note(note) && (beside(i - 1) || beside(i + 1));
      EXPECT_EQ(note.beam != "-", beamed)
          << "note " << i << " of measure " << note.measure << "\n"
          << read.out;
    }

    // musicxml2ly, and LilyPond's MIDI of what it made (musicxml2ly writes
    // the \midi block commented out).
    RunResult converted =
        run_tool(*musicxml2ly, {"-o", "tune.ly", "tune.musicxml"}, dir);
    EXPECT_TRUE(clean(converted, converted.err, {"rror", "arning"}));
    std::string ly = read_file(dir.file("tune.ly")).value_or("");
    const size_t midi = ly.find("%  \\midi");
    ASSERT_NE(midi, std::string::npos) << ly;
    ly.erase(midi, 3);
    write_file(dir.file("tune.ly"), ly);
    RunResult engraved = run_tool(*lilypond, {"-s", "tune.ly"}, dir);
    EXPECT_EQ(engraved.exit_status, 0) << engraved.err;
    EXPECT_EQ(notes_of(dir, dir.file("tune.midi"), 384), notes);
  }
}

// Five folk tunes written for these tests (tests/data/tunes), one for
// each rhythm a musician writes apart: a hornpipe in swing (each beat 2/3
// and 1/3, typed as 0.667 and 0.333), a jig, a slip jig, a waltz and a
// reel in cut time.
struct FolkTune {
  const char* name;
  std::vector<std::string> args;
};
const FolkTune kFolkTunes[] = {
    {"hornpipe-swing", {"--meter", "4/4", "--pickup", "1", "--key", "C"}},
    {"jig", {"--meter", "6/8", "--pickup", "0.5", "--key", "G"}},
    {"slip-jig", {"--meter", "9/8", "--key", "Am"}},
    {"waltz", {"--meter", "3/4", "--pickup", "1", "--key", "C"}},
    {"reel", {"--meter", "2/2", "--key", "Dm"}},
};

// Whether two lists of "pitch start end" (1/480 beat) hold the same pitches
// in the same order at times at most `slack` apart: a score's lengths are
// the tune's snapped to what it shows, 1/64 beat (7.5) at the most.
testing::AssertionResult same_notes(const std::vector<std::string>& got,
                                    const std::vector<std::string>& want,
                                    int64_t slack = 8) {
  if (got.size() != want.size()) {
    return testing::AssertionFailure()
           << got.size() << " notes, not " << want.size();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    std::istringstream a(got[i]);
    std::istringstream b(want[i]);
    int64_t pitch[2], start[2], end[2];
    a >> pitch[0] >> start[0] >> end[0];
    b >> pitch[1] >> start[1] >> end[1];
    if (pitch[0] != pitch[1] || std::abs(start[0] - start[1]) > slack ||
        std::abs(end[0] - end[1]) > slack) {
      return testing::AssertionFailure()
             << "note " << i + 1 << ": " << got[i] << ", not " << want[i];
    }
  }
  return testing::AssertionSuccess();
}

// The ties of an ABC tune's body that do not stand before a bar line.
size_t ties_inside_bars(const std::string& abc) {
  const std::string body = abc.substr(abc.find("\nK:"));
  size_t ties = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '-') continue;
    const size_t next = body.find_first_not_of(' ', i + 1);
    if (next == std::string::npos || body[next] != '|') ++ties;
  }
  return ties;
}

// abcm2ps and abc2abc take each folk tune's ABC without a word, abc2midi
// plays back songexport's MIDI notes, and the score ties almost nothing
// but over bar lines.
TEST(SongexportScores, FolkTunesInAbcAsAMusicianWritesThem) {
  const std::optional<std::string> abcm2ps = find_in_path("abcm2ps");
  const std::optional<std::string> abc2abc = find_in_path("abc2abc");
  const std::optional<std::string> abc2midi = find_in_path("abc2midi");
  if (!abcm2ps || !abc2abc || !abc2midi || !system_python_has("mido")) {
    GTEST_SKIP() << "abcm2ps, abc2abc, abc2midi (Debian: abcm2ps, abcmidi) or "
                 << kSystemPython
                 << " with mido is not installed; tools/install-deps.sh "
                    "installs them";
  }
  for (const FolkTune& tune : kFolkTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_song(dir, fixture_song(tune.name));
    const std::vector<std::string> args = with(tune.args, {"--map", "z=rest"});
    ASSERT_EQ(songexport(dir, with(args, {"-o", "tune.abc"})).exit_status, 0);
    ASSERT_EQ(songexport(dir, with(args, {"-o", "tune.mid"})).exit_status, 0);
    const std::string abc = read_file(dir.file("tune.abc")).value_or("");
    EXPECT_LE(ties_inside_bars(abc), 1u) << abc;
    RunResult drawn = run_tool(*abcm2ps, {"-O", "tune.ps", "tune.abc"}, dir);
    EXPECT_TRUE(clean(drawn, drawn.out + drawn.err, {"arning", "rror"}));
    RunResult checked = run_tool(*abc2abc, {"tune.abc"}, dir);
    EXPECT_TRUE(clean(checked, checked.out + checked.err, {"rror"}));
    RunResult played = run_tool(*abc2midi, {"tune.abc", "-o", "back.mid"}, dir);
    EXPECT_TRUE(clean(played, played.out, {"Warning", "Error"}));
    EXPECT_TRUE(
        same_notes(notes_of(dir, dir.file("back.mid"), 480, 1),
                   notes_of(dir, dir.file("tune.mid"), kMidiTicksPerBeat)))
        << abc;
  }
}

// MuseScore and LilyPond read each folk tune's MusicXML to songexport's
// MIDI notes, and LilyPond shows no part name.
TEST(SongexportScores, FolkTunesInMusicXmlReadByMuseScoreAndLilyPond) {
  const std::optional<std::string> mscore = find_in_path("mscore3");
  const std::optional<std::string> musicxml2ly = find_in_path("musicxml2ly");
  const std::optional<std::string> lilypond = find_in_path("lilypond");
  if (!mscore || !musicxml2ly || !lilypond || !system_python_has("mido")) {
    GTEST_SKIP() << "mscore3 (Debian: musescore3), musicxml2ly and lilypond "
                    "(lilypond) or "
                 << kSystemPython
                 << " with mido is not installed; tools/install-deps.sh "
                    "installs them";
  }
  for (const FolkTune& tune : kFolkTunes) {
    SCOPED_TRACE(tune.name);
    TempDir dir;
    write_song(dir, fixture_song(tune.name));
    const std::vector<std::string> args = with(tune.args, {"--map", "z=rest"});
    ASSERT_EQ(songexport(dir, with(args, {"-o", "tune.musicxml"})).exit_status,
              0);
    ASSERT_EQ(songexport(dir, with(args, {"-o", "tune.mid"})).exit_status, 0);
    const std::vector<std::string> notes =
        notes_of(dir, dir.file("tune.mid"), kMidiTicksPerBeat);
    RunResult muse = run_tool(env_binary(),
                              {"QT_QPA_PLATFORM=offscreen", *mscore, "-o",
                               "muse.mid", "tune.musicxml"},
                              dir);
    EXPECT_EQ(muse.exit_status, 0) << muse.err;
    EXPECT_TRUE(
        same_notes(notes_of(dir, dir.file("muse.mid"), 480, 0, -1), notes));
    RunResult converted =
        run_tool(*musicxml2ly, {"-o", "tune.ly", "tune.musicxml"}, dir);
    EXPECT_TRUE(clean(converted, converted.err, {"rror", "arning"}));
    std::string ly = read_file(dir.file("tune.ly")).value_or("");
    EXPECT_EQ(ly.find("instrumentName"), std::string::npos);
    const size_t midi = ly.find("%  \\midi");
    ASSERT_NE(midi, std::string::npos) << ly;
    ly.erase(midi, 3);
    write_file(dir.file("tune.ly"), ly);
    RunResult engraved = run_tool(*lilypond, {"-s", "tune.ly"}, dir);
    EXPECT_EQ(engraved.exit_status, 0) << engraved.err;
    EXPECT_TRUE(same_notes(notes_of(dir, dir.file("tune.midi"), 384), notes));
  }
}

}  // namespace
}  // namespace songentry
