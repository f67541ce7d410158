// songimport on Standard MIDI Files written by other programs: files that
// csvmidi builds from text, each imported as midicsv reads it; songexport's
// files read back to the tune they came from; LilyPond's and MuseScore's
// files where those are installed; and MIDI files refused whole.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/song_record.h"
#include "support/fake_system.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kSonglist = SONGLIST_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;

// songimport's line that says what it chose for the tune header
// ("key G, meter 3/4, no pitch mapped"), taken out of its standard error.
std::string without_choice(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(": key ") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

// The plain reading the midicsv model makes: the letters' default
// meaning, no letter chosen, the file's ticks as they are.
const std::vector<std::string> kPlain = {"--letters",  "absolute",  "--octave",
                                         "4",          "--unknown", "error",
                                         "--keep-gaps"};

std::vector<std::string> plain(std::vector<std::string> args) {
  args.insert(args.begin(), kPlain.begin(), kPlain.end());
  return args;
}

struct SongNote {
  char letter;
  double delay;
};

std::string shown(const std::vector<SongNote>& notes) {
  std::ostringstream text;
  for (const SongNote& note : notes) {
    text << note.letter << ' ' << note.delay << '\n';
  }
  return text.str();
}

// The notes of the song file `name`, as songlist lists them.
std::vector<SongNote> listed(const TempDir& dir, const std::string& name) {
  RunResult r = run_in(dir, kSonglist, {name});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<SongNote> notes;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    notes.push_back({line[0], std::stod(line.substr(2))});
  }
  return notes;
}

// Whether the notes agree letter by letter, each delay within `tolerance`
// (and the rounding of a binary32).
testing::AssertionResult same_notes(const std::vector<SongNote>& got,
                                    const std::vector<SongNote>& want,
                                    double tolerance) {
  bool same = got.size() == want.size();
  for (size_t i = 0; same && i < got.size(); ++i) {
    same = got[i].letter == want[i].letter &&
           std::abs(got[i].delay - want[i].delay) <=
               tolerance + 1e-6 * std::max(1.0, std::abs(want[i].delay));
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got\n"
                                     << shown(got) << "wanted\n"
                                     << shown(want);
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) {
    const size_t first = field.find_first_not_of(' ');
    fields.push_back(first == std::string::npos ? "" : field.substr(first));
  }
  return fields;
}

// A MIDI file as midicsv reads it: the division as it prints it (negative
// for SMPTE time), the tempo changes, the notes (a note on paired with the
// first note off of its track, channel and key after it), the end.
struct CsvReading {
  long division = 0;
  std::vector<std::pair<long, long>> tempos;  // tick, microseconds a beat
  struct Note {
    int track;
    int channel;  // from 1
    int pitch;
    long start;
    long end;
  };
  std::vector<Note> notes;
  long end = 0;
};

CsvReading midicsv_reading(const TempDir& dir, const std::string& midi) {
  CsvReading reading;
  RunResult r = run_in(dir, *find_in_path("midicsv"), {midi});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::map<std::tuple<int, int, int>, std::vector<size_t>> open;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = split_fields(line);
    const int track = std::stoi(f[0]);
    const long tick = std::stol(f[1]);
    const std::string& type = f[2];
    if (type == "Header") {
      reading.division = std::stol(f[5]);
    } else if (type == "Tempo") {
      reading.tempos.emplace_back(tick, std::stol(f[3]));
    } else if (type == "End_track") {
      reading.end = std::max(reading.end, tick);
    } else if (type == "Note_on_c" || type == "Note_off_c") {
      const int channel = std::stoi(f[3]) + 1;
      const int pitch = std::stoi(f[4]);
      auto& queue = open[{track, channel, pitch}];
      if (type == "Note_on_c" && std::stoi(f[5]) > 0) {
        queue.push_back(reading.notes.size());
        reading.notes.push_back({track, channel, pitch, tick, tick});
      } else if (!queue.empty()) {
        reading.notes[queue.front()].end = tick;
        queue.erase(queue.begin());
      }
    }
  }
  std::stable_sort(reading.tempos.begin(), reading.tempos.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  return reading;
}

// Seconds at `tick` of the reading, and beats.
double seconds_at(const CsvReading& reading, long tick) {
  const double division = static_cast<double>(reading.division);
  if (reading.division < 0) {
    const long frames = -(reading.division >> 8);
    const double rate =
        frames == 29 ? 30000.0 / 1001 : static_cast<double>(frames);
    return static_cast<double>(tick) /
           (rate * static_cast<double>(reading.division & 0xFF));
  }
  double seconds = 0;
  long from = 0;
  double tempo = 500000;
  for (const auto& [at, value] : reading.tempos) {
    if (at >= tick) break;
    seconds += static_cast<double>(at - from) * tempo / 1e6 / division;
    from = at;
    tempo = static_cast<double>(value);
  }
  return seconds + static_cast<double>(tick - from) * tempo / 1e6 / division;
}

double beats_at(const CsvReading& reading, long tick) {
  if (reading.division > 0) {
    return static_cast<double>(tick) / static_cast<double>(reading.division);
  }
  double beats = 0;
  long from = 0;
  double tempo = 500000;
  for (const auto& [at, value] : reading.tempos) {
    if (at >= tick) break;
    beats +=
        (seconds_at(reading, at) - seconds_at(reading, from)) * 1e6 / tempo;
    from = at;
    tempo = static_cast<double>(value);
  }
  return beats +
         (seconds_at(reading, tick) - seconds_at(reading, from)) * 1e6 / tempo;
}

struct Reading {
  int track = 0;    // 0: all
  int channel = 0;  // 0: all but 10
  bool milliseconds = false;
  std::map<int, char> maps;  // pitch to letter, beside A to G and a to g
};

// The melody the test expects of a file of block chords (notes struck
// together end together, and a chord ends before the next starts): the
// highest note of each chord, rests between, to the end of the file.
std::vector<SongNote> expected_melody(const CsvReading& reading,
                                      const Reading& how, uint64_t* dropped) {
  std::map<int, char> letters = {{60, 'C'}, {62, 'D'}, {64, 'E'}, {65, 'F'},
                                 {67, 'G'}, {69, 'A'}, {71, 'B'}, {72, 'c'},
                                 {74, 'd'}, {76, 'e'}, {77, 'f'}, {79, 'g'},
                                 {81, 'a'}, {83, 'b'}};
  for (const auto& [pitch, letter] : how.maps) letters[pitch] = letter;
  std::map<long, CsvReading::Note> chords;  // by start: the highest
  *dropped = 0;
  for (const CsvReading::Note& note : reading.notes) {
    if (how.track != 0 && note.track != how.track) continue;
    if (how.channel != 0 ? note.channel != how.channel : note.channel == 10) {
      continue;
    }
    auto [chord, first] = chords.emplace(note.start, note);
    if (!first) {
      ++*dropped;
      if (note.pitch > chord->second.pitch) chord->second = note;
    }
  }
  auto time = [&](long tick) {
    return how.milliseconds ? seconds_at(reading, tick) * 1000
                            : beats_at(reading, tick);
  };
  std::vector<SongNote> melody;
  long at = 0;
  for (const auto& [start, note] : chords) {
    EXPECT_GE(start, at) << "the fixture's chords overlap";
    if (start > at) melody.push_back({'z', time(start) - time(at)});
    EXPECT_TRUE(letters.count(note.pitch)) << note.pitch;
    melody.push_back({letters[note.pitch], time(note.end) - time(start)});
    at = note.end;
  }
  if (reading.end > at) melody.push_back({'z', time(reading.end) - time(at)});
  return melody;
}

// The line that says how many notes under the melody were dropped.
std::string dropped_line(const std::string& input, uint64_t dropped) {
  if (dropped == 0) return "";
  return "songimport: " + input + ": " + std::to_string(dropped) +
         (dropped == 1 ? " note" : " notes") +
         " under the melody, the highest note sounding, were dropped "
         "(--track and --channel choose another part)\n";
}

// Imports `midi` into a new song file with `args`, and checks it against
// midicsv's reading of the file.
void check_against_midicsv(const TempDir& dir, const std::string& midi,
                           std::vector<std::string> args, const Reading& how) {
  ::unlink(dir.file("S").c_str());
  args = plain(args);
  args.insert(args.end(), {"-o", "S", midi});
  RunResult r = run_in(dir, kSongimport, args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  uint64_t dropped = 0;
  const std::vector<SongNote> want =
      expected_melody(midicsv_reading(dir, midi), how, &dropped);
  EXPECT_EQ(without_choice(r.err), dropped_line(midi, dropped));
  EXPECT_TRUE(same_notes(listed(dir, "S"), want, 0));
}

Reading in_ms(Reading how = {}) {
  how.milliseconds = true;
  return how;
}

TEST(SongimportMidi, CsvmidiFilesReadAsMidicsvReadsThem) {
  if (!find_in_path("csvmidi") || !find_in_path("midicsv")) {
    GTEST_SKIP() << "csvmidi and midicsv (Debian's midicsv) are not "
                    "installed; tools/install-deps.sh installs them";
  }
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> args;
    Reading how;
  };
  // Format 1: a conductor track whose tempo doubles on beat 2, names and
  // signatures, a program change; note ons of velocity 0 as note offs, as
  // csvmidi writes them with running status.
  const std::string conducted =
      "0, 0, Header, 1, 2, 480\n"
      "1, 0, Start_track\n"
      "1, 0, Title_t, \"A tune, with a comma\"\n"
      "1, 0, Time_signature, 3, 2, 24, 8\n"
      "1, 0, Key_signature, -1, \"major\"\n"
      "1, 0, Tempo, 500000\n"
      "1, 960, Tempo, 250000\n"
      "1, 2400, End_track\n"
      "2, 0, Start_track\n"
      "2, 0, Instrument_name_t, \"Flute\"\n"
      "2, 0, Program_c, 0, 73\n"
      "2, 0, Note_on_c, 0, 60, 90\n"
      "2, 480, Note_on_c, 0, 60, 0\n"
      "2, 480, Note_on_c, 0, 64, 90\n"
      "2, 1200, Note_on_c, 0, 64, 0\n"
      "2, 1440, Note_on_c, 0, 67, 90\n"
      "2, 1920, Note_off_c, 0, 67, 0\n"
      "2, 1920, End_track\n"
      "0, 0, End_of_file\n";
  // Format 0: chords, a drum above them, a sharp by a map, a leading rest,
  // and the events a player skips (system exclusive, pitch bend,
  // controllers, markers, a sequencer's own).
  const std::string chords =
      "0, 0, Header, 0, 1, 96\n"
      "1, 0, Start_track\n"
      "1, 0, System_exclusive, 5, 126, 127, 9, 1, 247\n"
      "1, 0, Control_c, 0, 7, 100\n"
      "1, 0, Marker_t, \"A\"\n"
      "1, 0, Sequencer_specific, 3, 0, 0, 65\n"
      "1, 48, Note_on_c, 0, 48, 80\n"
      "1, 48, Note_on_c, 0, 64, 80\n"
      "1, 48, Note_on_c, 0, 67, 80\n"
      "1, 48, Note_on_c, 9, 81, 80\n"
      "1, 60, Pitch_bend_c, 0, 9000\n"
      "1, 96, Note_off_c, 9, 81, 0\n"
      "1, 144, Note_off_c, 0, 48, 0\n"
      "1, 144, Note_off_c, 0, 64, 0\n"
      "1, 144, Note_off_c, 0, 67, 0\n"
      "1, 144, Note_on_c, 0, 66, 80\n"
      "1, 144, Note_on_c, 0, 50, 80\n"
      "1, 176, Note_on_c, 0, 66, 0\n"
      "1, 176, Note_on_c, 0, 50, 0\n"
      "1, 200, Note_on_c, 9, 36, 80\n"
      "1, 210, Note_on_c, 9, 36, 0\n"
      "1, 240, End_track\n"
      "0, 0, End_of_file\n";
  // SMPTE time, 25 frames of 40 ticks, a tempo change between the notes.
  const std::string smpte =
      "0, 0, Header, 0, 1, 59176\n"
      "1, 0, Start_track\n"
      "1, 0, Note_on_c, 0, 60, 90\n"
      "1, 500, Note_off_c, 0, 60, 0\n"
      "1, 700, Tempo, 1000000\n"
      "1, 900, Note_on_c, 0, 62, 90\n"
      "1, 1900, Note_off_c, 0, 62, 0\n"
      "1, 1900, End_track\n"
      "0, 0, End_of_file\n";
  // Two tracks of format 1: the tune below, a descant above in the
  // second, so that --track 1 picks the tune.
  const std::string descant =
      "0, 0, Header, 1, 2, 120\n"
      "1, 0, Start_track\n"
      "1, 0, Note_on_c, 0, 60, 90\n"
      "1, 120, Note_off_c, 0, 60, 0\n"
      "1, 120, Note_on_c, 0, 62, 90\n"
      "1, 240, Note_off_c, 0, 62, 0\n"
      "1, 240, End_track\n"
      "2, 0, Start_track\n"
      "2, 60, Note_on_c, 1, 76, 90\n"
      "2, 200, Note_off_c, 1, 76, 0\n"
      "2, 200, End_track\n"
      "0, 0, End_of_file\n";
  Reading sharp;
  sharp.maps = {{66, 'X'}};
  Reading drums;
  drums.channel = 10;
  drums.maps = {{36, 'K'}, {81, 'a'}};
  Reading first_track;
  first_track.track = 1;
  const Case cases[] = {
      {"format 1, tempo doubled", conducted, {}, {}},
      {"format 1, tempo doubled, in ms", conducted, {"--unit", "ms"}, in_ms()},
      {"chords and a drum", chords, {"--map", "X=F#4"}, sharp},
      {"the drum alone", chords, {"--channel=10", "--map", "K=36"}, drums},
      {"SMPTE time", smpte, {}, {}},
      {"SMPTE time, in ms", smpte, {"--unit=ms"}, in_ms()},
      {"the first track", descant, {"--track", "1"}, first_track},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("f.csv"), c.csv);
    RunResult built = run_in(dir, *find_in_path("csvmidi"), {"f.csv", "f.mid"});
    ASSERT_EQ(built.exit_status, 0) << built.err;
    check_against_midicsv(dir, "f.mid", c.args, c.how);
  }
}

void write_song(const TempDir& dir, const std::vector<SongNote>& song) {
  std::string records;
  for (const SongNote& note : song) {
    append_record({note.letter, static_cast<float>(note.delay)}, &records);
  }
  write_file(dir.file("SONG1.DAT"), records);
}

// songexport -o t.mid && songimport --replace t.mid gives back the notes,
// each delay within one tick.
TEST(SongimportMidi, SongexportFilesComeBackToTheirTune) {
  const std::vector<SongNote> scale = {{'C', 0.5}, {'D', 0.5}, {'E', 0.5},
                                       {'F', 0.5}, {'G', 0.5}, {'A', 0.5},
                                       {'B', 0.5}, {'c', 1}};
  const std::vector<SongNote> twinkle = {
      {'C', 1}, {'C', 1}, {'G', 1}, {'G', 1}, {'A', 1}, {'A', 1}, {'G', 2},
      {'F', 1}, {'F', 1}, {'E', 1}, {'E', 1}, {'D', 1}, {'D', 1}, {'C', 2}};
  // Rests at the start, inside and at the end; lengths off the grid of
  // ticks (thirds, sevenths, 0.1); a sharp by a map.
  const std::vector<SongNote> rests = {
      {'z', 0.25},    {'C', 0.5},     {'z', 0.25},  {'X', 1.0 / 3},
      {'a', 1.0 / 3}, {'g', 1.0 / 3}, {'E', 8.625}, {'D', 1.0 / 7},
      {'D', 1.0 / 7}, {'z', 0.1},     {'b', 0.75},  {'z', 2}};
  struct Case {
    const char* what;
    std::vector<SongNote> song;
    std::vector<std::string> export_args;
    std::vector<std::string> import_args;
    double tick;  // in the delays' unit
  };
  const Case cases[] = {
      {"a scale", scale, {}, {}, 1.0 / 960},
      {"twinkle", twinkle, {}, {}, 1.0 / 960},
      {"twinkle at 90 beats a minute",
       twinkle,
       {"--tempo", "90"},
       {},
       1.0 / 960},
      {"rests and fractions",
       rests,
       {"--map", "X=C#4"},
       {"--map", "X=C#4"},
       1.0 / 960},
      {"in milliseconds at 150",
       {{'C', 500}, {'X', 1000.0 / 3}, {'z', 250}, {'c', 333}},
       {"--unit", "ms", "--tempo", "150", "--map=X=Db4"},
       {"--unit", "ms", "--map=X=61"},
       400.0 / 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_song(dir, c.song);
    std::vector<std::string> args = c.export_args;
    args.insert(args.end(), {"-o", "t.mid"});
    RunResult exported = run_in(dir, kSongexport, args);
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    args = plain(c.import_args);
    args.insert(args.end(), {"--replace", "t.mid"});
    RunResult r = run_in(dir, kSongimport, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(without_choice(r.err), "");
    EXPECT_TRUE(same_notes(listed(dir, "SONG1.DAT"), c.song, c.tick));
  }
}

// A note shorter than half of songexport's tick (1/960 beat) comes back as
// a note of one tick, said by songexport, not lost by songimport.
TEST(SongimportMidi, NotesShorterThanATickComeBackAsOneTick) {
  const double tick = 1.0 / 960;
  struct Case {
    std::vector<SongNote> song;
    std::string exported_err;
    std::vector<SongNote> back;
  };
  const Case cases[] = {
      {{{'C', 1}, {'D', 0.0001}, {'E', 1}},
       "songexport: SONG1.DAT: 1 note shorter than a MIDI tick was "
       "lengthened to one\n",
       {{'C', 1}, {'D', tick}, {'E', 1 - tick}}},
      {{{'C', 0.0001}, {'D', 0.0001}, {'E', 1}},
       "songexport: SONG1.DAT: 2 notes shorter than a MIDI tick were "
       "lengthened to one\n",
       {{'C', tick}, {'D', tick}, {'E', 1 - 2 * tick}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.song));
    TempDir dir;
    write_song(dir, c.song);
    RunResult exported = run_in(dir, kSongexport, {"-o", "t.mid"});
    EXPECT_EQ(exported.exit_status, 0);
    EXPECT_EQ(exported.err, c.exported_err);
    RunResult r = run_in(dir, kSongimport, plain({"-o", "back.dat", "t.mid"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(without_choice(r.err), "");
    EXPECT_TRUE(same_notes(listed(dir, "back.dat"), c.back, 1e-7));
  }
}

// A format-0 file of 96 ticks a beat, its one track `events` and its end.
std::string midi_of_events(const std::string& events) {
  const std::string track = events + std::string("\x00\xFF\x2F\x00", 4);
  std::string file("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk", 18);
  for (int shift = 24; shift >= 0; shift -= 8) {
    file.push_back(static_cast<char>((track.size() >> shift) & 0xFF));
  }
  return file + track;
}

// A note whose off is on the tick of its on never sounds: songimport says
// it was left out for that, apart from the notes under the melody.
TEST(SongimportMidi, NotesOfNoLengthAreLeftOutForThat) {
  const std::string c_on("\x00\x90\x3C\x40", 4);
  const std::string c_off("\x00\x80\x3C\x40", 4);
  const std::string d_on("\x00\x90\x3E\x40", 4);
  const std::string d_off("\x00\x80\x3E\x40", 4);
  const std::string g_on("\x00\x90\x43\x40", 4);
  const std::string g_off_a_beat_on("\x60\x80\x43\x40", 4);
  struct Case {
    const char* what;
    std::string events;
    std::string err;
    std::vector<SongNote> notes;
  };
  const Case cases[] = {
      {"one of no length",
       c_on + c_off + g_on + g_off_a_beat_on,
       "songimport: t.mid: 1 note of no length was left out\n",
       {{'G', 1}}},
      {"two of no length under a chord",
       g_on + c_on + d_on + c_off + d_off + std::string("\x00\x90\x40\x40", 4) +
           g_off_a_beat_on + std::string("\x00\x80\x40\x40", 4),
       "songimport: t.mid: 2 notes of no length were left out\n"
       "songimport: t.mid: 1 note under the melody, the highest note "
       "sounding, were dropped (--track and --channel choose another part)\n",
       {{'G', 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("t.mid"), midi_of_events(c.events));
    RunResult r = run_in(dir, kSongimport, plain({"t.mid"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(without_choice(r.err), c.err);
    EXPECT_TRUE(same_notes(listed(dir, "SONG1.DAT"), c.notes, 0));
  }
}

// A MIDI file that is damaged imports nothing, whatever the mode: one
// line naming the file and the byte offset, status 1, the song file as it
// was and nothing beside it.
TEST(SongimportMidi, DamagedFileImportsNothing) {
  TempDir source;
  write_song(source, {{'C', 1}, {'D', 1}});
  ASSERT_EQ(run_in(source, kSongexport, {"-o", "t.mid"}).exit_status, 0);
  const std::string whole = read_file(source.file("t.mid")).value_or("");
  ASSERT_GT(whole.size(), 30u);
  const std::string old = stored_records({{'E', 2}});
  struct Case {
    std::vector<std::string> args;
    bool song_there;
  } cases[] = {
      {{"t.mid"}, false},
      {{"--append", "t.mid"}, true},
      {{"--replace", "--midi", "t.mid"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    if (c.song_there) write_file(dir.file("SONG1.DAT"), old);
    const std::set<std::string> before = [&] {
      std::set<std::string> names = names_in(dir.path());
      names.insert("t.mid");
      return names;
    }();
    // Cut short inside the track, as a download that stopped.
    write_file(dir.file("t.mid"), whole.substr(0, whole.size() - 5));
    RunResult r = run_in(dir, kSongimport, c.args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "songimport: t.mid: byte offset 14: the track chunk "
              "states " +
                  std::to_string(whole.size() - 22) + " bytes, but only " +
                  std::to_string(whole.size() - 27) +
                  " follow: the file is cut short, or the length is "
                  "wrong; nothing was imported\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(dir.path()), before);
    if (c.song_there) {
      EXPECT_TRUE(read_file(dir.file("SONG1.DAT")) == old);
    }
  }
}

// A pitch no letter stands for is refused, with each pitch and its count,
// unless --unknown says what to make of it; a MIDI file on standard input
// is known by its first bytes.
TEST(SongimportMidi, UnknownPitchesAndStandardInput) {
  TempDir dir;
  write_song(dir, {{'X', 1}, {'C', 1}, {'X', 0.5}, {'Y', 1}});
  ASSERT_EQ(run_in(dir, kSongexport,
                   {"--map", "X=C#4", "--map", "Y=F#5", "-o", "t.mid"})
                .exit_status,
            0);
  const std::string midi = read_file(dir.file("t.mid")).value_or("");
  RunResult r = run_in(dir, kSongimport, plain({"-o", "S"}), midi);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songimport: standard input: no letter stands for C#4 (2 notes), "
            "F#5 (1 note); --map L=PITCH gives a pitch a letter, --unknown "
            "nearest or --unknown rest takes them otherwise\n");
  EXPECT_FALSE(read_file(dir.file("S")));

  r = run_in(dir, kSongimport, plain({"-o", "S", "--unknown", "nearest"}),
             midi);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(without_choice(r.err),
            "songimport: standard input: no letter stands for C#4 (2 notes), "
            "F#5 (1 note); taken as the nearest pitch that has one\n");
  EXPECT_TRUE(same_notes(listed(dir, "S"),
                         {{'C', 1}, {'C', 1}, {'C', 0.5}, {'f', 1}}, 0));
  r = run_in(
      dir, kSongimport,
      plain({"--replace", "-o", "S", "--unknown=rest", "--rest-letter", "_"}),
      midi);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(without_choice(r.err),
            "songimport: standard input: no letter stands for C#4 (2 notes), "
            "F#5 (1 note); taken as rests\n");
  EXPECT_TRUE(
      same_notes(listed(dir, "S"), {{'_', 1}, {'C', 1}, {'_', 1.5}}, 0));
}

TEST(SongimportMidi, OptionsThatDoNotFitTheInput) {
  TempDir dir;
  write_file(dir.file("notes.txt"), "C 1\n");
  write_file(dir.file("MThd.txt"), "MThd 1\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--track", "2", "notes.txt"},
       2,
       "songimport: --track is for a MIDI input, and notes.txt is text (see "
       "'songimport --help')\n"},
      {{"--midi", "notes.txt"},
       1,
       "songimport: notes.txt: byte offset 0: not a Standard MIDI File: it "
       "does not start with MThd; nothing was imported\n"},
      {{"--csv", "--midi"},
       2,
       "songimport: --csv and --midi cannot be used together\n"},
      {{"--csv", "--unit", "ms"},
       2,
       "songimport: --unit is for a MIDI input, not --csv\n"},
      {{"--rest-letter", "C"},
       2,
       "songimport: the rest letter 'C' stands for C4, so its notes would be "
       "played; --rest-letter names another\n"},
      {{"--map", "z=A4"},
       2,
       "songimport: the rest letter 'z' stands for A4, so its notes would be "
       "played; --rest-letter names another\n"},
      {{"--channel", "17"},
       2,
       "songimport: bad value in '--channel 17'; a channel number, 1 to 16\n"},
      {{"--unknown", "skip"},
       2,
       "songimport: bad value in '--unknown skip'; use error, nearest or "
       "rest\n"},
      {{"--octave"},
       2,
       "songimport: option '--octave' needs a value (see 'songimport "
       "--help')\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = run_in(dir, kSongimport, c.args);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(read_file(dir.file("SONG1.DAT")));
  }
  // Text that starts with "MThd" is read as text with --csv only; the
  // header line is then what is wrong.
  RunResult r = run_in(dir, kSongimport, {"--csv", "MThd.txt"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("MThd.txt:1: "), std::string::npos) << r.err;
}

// Files of notation programs, where they are installed: a public-domain
// tune with chords below it, checked against midicsv's reading.
TEST(SongimportMidi, NotationProgramsFiles) {
  if (!find_in_path("midicsv")) GTEST_SKIP() << "midicsv is not installed";
  bool any = false;
  if (auto lilypond = find_in_path("lilypond")) {
    any = true;
    SCOPED_TRACE("LilyPond");
    TempDir dir;
    // Twinkle, Twinkle, Little Star (traditional), over block chords.
    write_file(dir.file("tune.ly"),
               "\\version \"2.20.0\"\n"
               "\\score { <<\n"
               "  \\new Staff \\relative c' { \\key c \\major \\time 4/4\n"
               "    \\tempo 4 = 100\n"
               "    c4 c g' g | a a g2 | f4 f e e | d d c2 | }\n"
               "  \\new Staff \\relative c { \\clef bass\n"
               "    <c e g>1 | <f a>2 <c e g>2 | <d f a>2 <c e g>2 |\n"
               "    <g b d>2 <c e>2 | }\n"
               ">> \\midi { } }\n");
    RunResult built = run_in(dir, *lilypond, {"-s", "-o", "tune", "tune.ly"});
    ASSERT_EQ(built.exit_status, 0) << built.err;
    check_against_midicsv(dir, "tune.midi", {}, {});
    Reading melody;
    melody.track = 2;
    uint64_t dropped = 0;
    const CsvReading reading = midicsv_reading(dir, "tune.midi");
    EXPECT_TRUE(same_notes(listed(dir, "S"),
                           expected_melody(reading, melody, &dropped), 0));
  }
  if (auto musescore = find_in_path("mscore3")) {
    any = true;
    SCOPED_TRACE("MuseScore");
    TempDir dir;
    // The start of Ode to Joy (Beethoven), with a rest.
    std::string notes;
    for (const char* note : {"E4", "E4", "F4", "G4", "G4", "-", "E4"}) {
      const std::string text = note;
      notes += text == "-" ? "<note><rest/><duration>1</duration></note>"
                           : "<note><pitch><step>" + text.substr(0, 1) +
                                 "</step><octave>" + text.substr(1) +
                                 "</octave></pitch><duration>1</duration>"
                                 "<type>quarter</type></note>";
    }
    write_file(dir.file("ode.musicxml"),
               "<?xml version=\"1.0\"?>\n"
               "<score-partwise version=\"3.1\"><part-list>"
               "<score-part id=\"P1\"><part-name>Tune</part-name></score-part>"
               "</part-list><part id=\"P1\"><measure number=\"1\">"
               "<attributes><divisions>1</divisions><time><beats>7</beats>"
               "<beat-type>4</beat-type></time></attributes>" +
                   notes + "</measure></part></score-partwise>\n");
    RunResult built = run_in(dir, find_in_path("env").value_or("/usr/bin/env"),
                             {"QT_QPA_PLATFORM=offscreen", *musescore, "-o",
                              "ode.mid", "ode.musicxml"});
    if (built.exit_status != 0 || !read_file(dir.file("ode.mid"))) {
      std::cout << "mscore3 could not write MIDI here (" << built.err
                << "); its file is not checked\n";
    } else {
      check_against_midicsv(dir, "ode.mid", {}, {});
    }
  }
  if (!any) GTEST_SKIP() << "neither lilypond nor mscore3 is installed";
}

}  // namespace
}  // namespace songentry
