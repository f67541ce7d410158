// songexport as its users meet it: song files written in its folder, each
// format read back by an independent reader (mido, Python's wave module,
// sox, abcm2ps and abc2midi, an XML parser, rsvg-convert), damaged files,
// outputs that cannot be written, and its command line.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "midi/midi_writer.h"
#include "songfile/song_record.h"
#include "support/run_program.h"
#include "support/tune_fixture.h"

namespace songentry {
namespace {

const std::string kSongexport = SONGEXPORT_BINARY;
const std::string kSonglist = SONGLIST_BINARY;
const std::string kReaders = READERS_DIR;
const std::string kTunes = TUNES_DIR;
const std::string kFailingCalls = FAILING_CALLS_LIBRARY;
// Debian's Python modules (mido) are only visible to the system Python.
const char kSystemPython[] = "/usr/bin/python3";

void write_song(const TempDir& dir, const Song& song,
                const std::string& name = "SONG1.DAT") {
  write_file(dir.file(name), song_records(song));
}

RunResult songexport(const TempDir& dir, std::vector<std::string> args) {
  RunOptions options;
  options.cwd = dir.path();
  options.args = std::move(args);
  return run_program(kSongexport, options);
}

// The options that run songexport in `dir` through env(1), with `env`
// (NAME=VALUE) added to its environment. The binary is env's.
RunOptions songexport_with(const TempDir& dir,
                           const std::vector<std::string>& env,
                           const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = dir.path();
  options.args = env;
  // Under AddressSanitizer the shim comes before the sanitizer's runtime,
  // which it would otherwise refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.args.push_back(std::string("ASAN_OPTIONS=") +
                         (asan != nullptr ? std::string(asan) + ":" : "") +
                         "verify_asan_link_order=0");
  options.args.push_back(kSongexport);
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

const std::string& env_binary() {
  static const std::string env = find_in_path("env").value_or("/usr/bin/env");
  return env;
}

// Runs a tool by full path; its standard output, or ADD_FAILURE.
RunResult run_tool(const std::string& tool, std::vector<std::string> args,
                   const TempDir& dir) {
  RunOptions options;
  options.cwd = dir.path();
  options.args = std::move(args);
  return run_program(tool, options);
}

bool system_python_has(const char* module) {
  if (::access(kSystemPython, X_OK) != 0) return false;
  TempDir dir;
  return run_tool(kSystemPython, {"-c", std::string("import ") + module}, dir)
             .exit_status == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> directory_entries(const std::string& path) {
  const std::set<std::string> names = names_in(path);
  return {names.begin(), names.end()};
}

// The notes the tune should sound, in the reader's "note ..." lines, at
// `ticks` per beat.
std::vector<std::string> expected_midi_notes(const Tune& tune, int ticks) {
  std::vector<std::string> notes;
  for (const TuneNote& note : tune.notes) {
    if (note.pitch == kRest) continue;
    notes.push_back("note " + std::to_string(note.pitch) + " " +
                    std::to_string(std::llround(note.start * ticks)) + " " +
                    std::to_string(std::llround(note.end * ticks)) + " 1 96");
  }
  return notes;
}

std::vector<std::string> only(const std::vector<std::string>& lines,
                              const std::string& kind) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.rfind(kind + " ", 0) == 0) kept.push_back(line);
  }
  return kept;
}

// A tune with what each format must get right: rests inside and at the
// end, a length no note has (8.625), lengths off any grid (thirds), both
// cases of letters, a sharp by a map, a letter with no pitch.
const Song kTune = {{'C', 0.5F},     {'D', 0.25F},    {'z', 0.25F},
                    {'E', 1},        {'#', 0.5F},     {'a', 8.625F},
                    {'G', 1.0F / 3}, {'A', 1.0F / 3}, {'B', 1.0F / 3},
                    {'c', 0.75F},    {'e', 2},        {'z', 1}};

TuneMeaning tune_meaning(int tempo = 60) {
  TuneMeaning meaning;
  meaning.letters.set('#', 66);  // F#4
  meaning.tempo = tempo;
  return meaning;
}

TEST(SongexportMidi, MidoReadsBackEveryPitchStartAndEnd) {
  if (!system_python_has("mido")) {
    GTEST_SKIP() << kSystemPython << " with mido (Debian's python3-mido) "
                 << "is not installed; tools/install-deps.sh installs it";
  }
  struct Case {
    std::vector<std::string> args;
    Song song;
    TuneMeaning meaning;
  };
  TuneMeaning milliseconds = tune_meaning(150);
  milliseconds.unit = DelayUnit::kMilliseconds;
  const Case cases[] = {
      {{"--map", "#=F#4"}, kTune, tune_meaning()},
      {{"--map", "#=66", "--tempo", "90"}, kTune, tune_meaning(90)},
      {{"--map=#=Gb4", "--unit", "ms", "--tempo", "150"},
       {{'C', 500}, {'#', 1000.0F / 3}, {'z', 250}, {'c', 333}},
       milliseconds},
      // A rest longer than one delta holds (0x0FFFFFFF ticks).
      {{"--map", "#=F#4"}, {{'C', 1}, {'z', 300000}, {'#', 1}}, tune_meaning()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    TempDir dir;
    write_song(dir, c.song);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "tune.mid"});
    RunResult r = songexport(dir, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    RunResult read =
        run_tool(kSystemPython,
                 {kReaders + "/midi_notes.py", dir.file("tune.mid")}, dir);
    ASSERT_EQ(read.exit_status, 0) << read.err;
    const std::vector<std::string> lines = lines_of(read.out);
    const Tune tune = make_tune(c.song, c.meaning);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "header 0 1 960");
    EXPECT_EQ(only(lines, "tempo"),
              std::vector<std::string>{
                  "tempo " +
                  std::to_string(std::lround(60e6 / c.meaning.tempo)) + " 0"});
    EXPECT_EQ(only(lines, "note"), expected_midi_notes(tune, 960));
    EXPECT_EQ(lines.back(),
              "end " + std::to_string(std::llround(tune.end * 960)));
  }
}

// The power of the frequency `hertz` in samples [first, last), under a Hann
// window (Goertzel's recurrence).
double power_at(const std::vector<int>& samples, int64_t first, int64_t last,
                double hertz, int rate) {
  const double omega = 2 * std::numbers::pi * hertz / rate;
  const double coefficient = 2 * std::cos(omega);
  double s1 = 0;
  double s2 = 0;
  const double n = static_cast<double>(last - first);
  for (int64_t i = first; i < last; ++i) {
    const double window =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi *
                             static_cast<double>(i - first) / (n - 1));
    const double s = samples[i] * window + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

double cents(int pitch, double offset) {
  return pitch_frequency(pitch) * std::exp2(offset / 1200);
}

// Whether samples [first, last) sound `pitch` as their fundamental: the
// strongest frequency within a semitone either side is within 10 cents of
// it, and it is far stronger than the neighbouring semitones (where the
// stretch is long enough to tell them apart) and than the octave below (of
// which it would be a harmonic).
testing::AssertionResult sounds(const std::vector<int>& samples, int64_t first,
                                int64_t last, int pitch, int rate) {
  double best = -1;
  double best_offset = 0;
  for (double offset = -100; offset <= 100; offset += 1) {
    const double power =
        power_at(samples, first, last, cents(pitch, offset), rate);
    if (power > best) {
      best = power;
      best_offset = offset;
    }
  }
  const double below = power_at(samples, first, last, cents(pitch, -100), rate);
  const double above = power_at(samples, first, last, cents(pitch, 100), rate);
  const double octave =
      power_at(samples, first, last, cents(pitch, -1200), rate);
  // The neighbours are told apart only by a window wider than the Hann
  // window's main lobe (2 / seconds either side) is from a semitone.
  const double seconds = static_cast<double>(last - first) / rate;
  const bool resolved = 2 / seconds < cents(pitch, 100) - cents(pitch, 0);
  if (std::abs(best_offset) <= 10 &&
      (!resolved || (best > 10 * below && best > 10 * above)) &&
      best > 10 * octave) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "samples " << first << " to " << last << " peak " << best_offset
         << " cents from " << pitch_name(pitch) << ", neighbours at "
         << below / best << " and " << above / best << ", the octave below at "
         << octave / best;
}

struct Decoded {
  std::string format;  // "CHANNELS WIDTH RATE FRAMES"
  std::vector<int> samples;
};

Decoded decode_wav(const std::string& path, const TempDir& dir) {
  Decoded decoded;
  RunResult read =
      run_tool(kSystemPython, {kReaders + "/wav_samples.py", path}, dir);
  EXPECT_EQ(read.exit_status, 0) << read.err;
  std::istringstream in(read.out);
  std::getline(in, decoded.format);
  for (int sample; in >> sample;) decoded.samples.push_back(sample);
  return decoded;
}

// Checks the decoded audio against the tune: its exact length, each note's
// pitch over the middle half of the note, and silence in the rests.
void check_audio(const Decoded& audio, const Tune& tune, int rate) {
  const int64_t frames = std::llround(tune.seconds(tune.end) * rate);
  EXPECT_EQ(audio.format,
            "1 2 " + std::to_string(rate) + " " + std::to_string(frames));
  ASSERT_EQ(static_cast<int64_t>(audio.samples.size()), frames);
  for (const TuneNote& note : tune.notes) {
    const int64_t start = std::llround(tune.seconds(note.start) * rate);
    const int64_t end = std::llround(tune.seconds(note.end) * rate);
    if (note.pitch == kRest) {
      for (int64_t i = start; i < end; ++i) {
        ASSERT_EQ(audio.samples[i], 0) << "rest at sample " << i;
      }
      continue;
    }
    const int64_t quarter = (end - start) / 4;
    EXPECT_TRUE(sounds(audio.samples, start + quarter, end - quarter,
                       note.pitch, rate));
  }
}

const Song kAudioTune = {{'C', 1},    {'z', 0.25F},  {'A', 0.75F},
                         {'a', 0.5F}, {'#', 0.625F}, {'z', 0.25F}};

TEST(SongexportAudio, WavHasExactLengthPitchesAndSilentRests) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  TempDir dir;
  write_song(dir, kAudioTune);
  for (const char* voice : {"plucked", "sine"}) {
    SCOPED_TRACE(voice);
    RunResult r =
        songexport(dir, {"--map", "#=F#4", "--rate", "16000", "--tempo", "90",
                         "--voice", voice, "-o", "tune.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Decoded audio = decode_wav(dir.file("tune.wav"), dir);
    check_audio(audio, make_tune(kAudioTune, tune_meaning(90)), 16000);
  }

  // The check tells a wrong octave from the right one.
  RunResult r = songexport(dir, {"--map", "#=F#4", "--rate", "16000", "--tempo",
                                 "90", "--octave", "3", "-o", "low.wav"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const Decoded low = decode_wav(dir.file("low.wav"), dir);
  const Tune tune = make_tune(kAudioTune, tune_meaning(90));
  const TuneNote& c4 = tune.notes[0];
  const int64_t start = std::llround(tune.seconds(c4.start) * 16000);
  const int64_t end = std::llround(tune.seconds(c4.end) * 16000);
  EXPECT_TRUE(sounds(low.samples, start + (end - start) / 4,
                     end - (end - start) / 4, 48, 16000));
  EXPECT_FALSE(sounds(low.samples, start + (end - start) / 4,
                      end - (end - start) / 4, 60, 16000));
}

TEST(SongexportAudio, FlacDecodedBySoxIsTheSameTune) {
  std::optional<std::string> sox = find_in_path("sox");
  if (!sox || ::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << "sox or " << kSystemPython
                 << " is not installed; tools/install-deps.sh installs them";
  }
  TempDir dir;
  write_song(dir, kAudioTune);
  RunResult r = songexport(dir, {"--map", "#=F#4", "-o", "tune.flac"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  RunResult decode = run_tool(*sox, {"tune.flac", "back.wav"}, dir);
  ASSERT_EQ(decode.exit_status, 0) << decode.err;
  check_audio(decode_wav(dir.file("back.wav"), dir),
              make_tune(kAudioTune, tune_meaning()), 44100);
}

// Public-domain tunes as songlist lists them, "LETTER DELAY" a line.
Song fixture_song(const std::string& name) {
  Song song;
  std::istringstream lines(
      read_file(kTunes + "/" + name + ".txt").value_or(""));
  char letter = 0;
  float delay = 0;
  while (lines >> letter >> delay) song.emplace_back(letter, delay);
  EXPECT_FALSE(song.empty()) << name;
  return song;
}

// The onsets aubioonset (aubio's default detector, hfc) finds, in seconds.
std::vector<double> onsets_found(const std::string& aubioonset,
                                 const std::string& wav, const TempDir& dir) {
  RunResult r = run_tool(aubioonset, {"-i", wav}, dir);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<double> onsets;
  std::istringstream in(r.out);
  for (double at; in >> at;) onsets.push_back(at);
  return onsets;
}

// The default voice on real tunes, at the default tempo and twice it: each
// note at its pitch, rests silent, a level near -18 dBFS RMS without
// clipping, and an independent onset detector finding every note's start,
// within 20 ms, and nothing else.
TEST(SongexportAudio, VoiceSoundsEveryNoteOfRealTunesAtItsPitchAndTime) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  const std::optional<std::string> aubioonset = find_in_path("aubioonset");
  constexpr int kRate = 44100;
  for (const char* name : {"twinkle", "ode-to-joy-in-c", "frere-jacques",
                           "mary-had-a-little-lamb"}) {
    const Song song = fixture_song(name);
    for (int tempo : {60, 120}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(tempo));
      TempDir dir;
      write_song(dir, song);
      RunResult r =
          songexport(dir, {"--tempo", std::to_string(tempo), "-o", "tune.wav"});
      ASSERT_EQ(r.exit_status, 0) << r.err;
      const Decoded audio = decode_wav(dir.file("tune.wav"), dir);
      TuneMeaning meaning;
      meaning.tempo = tempo;
      const Tune tune = make_tune(song, meaning);
      check_audio(audio, tune, kRate);

      double energy = 0;
      int peak = 0;
      for (int sample : audio.samples) {
        energy += static_cast<double>(sample) * sample;
        peak = std::max(peak, std::abs(sample));
      }
      const double rms_dbfs =
          10 * std::log10(energy / static_cast<double>(audio.samples.size())) -
          20 * std::log10(32768.0);
      EXPECT_GT(rms_dbfs, -21.0);
      EXPECT_LT(rms_dbfs, -15.0);
      EXPECT_LT(peak, 32767) << "clipped";

      std::vector<double> starts;
      for (const TuneNote& note : tune.notes) {
        if (note.pitch != kRest) starts.push_back(tune.seconds(note.start));
      }
      std::string found_text;
      if (aubioonset) {
        const std::vector<double> found =
            onsets_found(*aubioonset, "tune.wav", dir);
        for (double at : found) found_text += std::to_string(at) + " ";
        EXPECT_EQ(found.size(), starts.size()) << found_text;
        for (double start : starts) {
          EXPECT_TRUE(std::ranges::any_of(
              found,
              [start](double at) { return std::abs(at - start) <= 0.020; }))
              << "no onset within 20 ms of " << start << "; found "
              << found_text;
        }
      }
      std::cout << name << " at " << tempo << ": " << rms_dbfs
                << " dBFS RMS, peak " << peak << ", onsets "
                << (aubioonset ? std::to_string(std::count(
                                     found_text.begin(), found_text.end(), ' '))
                               : std::string("not measured"))
                << " of " << starts.size() << "\n";
    }
  }
  if (!aubioonset) {
    GTEST_SKIP() << "aubioonset (Debian's aubio-tools) is not installed; the "
                    "onsets were not checked";
  }
}

TEST(SongexportAudio, TooLongATuneIsRefusedUnlessTheLimitIsRaised) {
  TempDir dir;
  write_song(dir, {{'C', 3000}, {'D', 700}});
  write_file(dir.file("old.wav"), "old");
  RunResult r = songexport(dir, {"--rate", "8000", "-o", "old.wav"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songexport: SONG1.DAT: the tune lasts 3700 seconds, more than the "
            "limit of 3600 (see --max-seconds); nothing written\n");
  EXPECT_EQ(read_file(dir.file("old.wav")), "old");
  // A pitch the rate cannot carry is refused too.
  write_song(dir, {{'C', 1}}, "high.dat");
  r = songexport(
      dir, {"--map", "C=127", "--rate", "8000", "-o", "high.wav", "high.dat"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songexport: high.dat: the pitch G9 is too high for 8000 samples "
            "per second (see --rate); nothing written\n");

  r = songexport(dir,
                 {"--rate", "8000", "--max-seconds", "3700", "-o", "old.flac"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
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
      "songexport: SONG1.DAT: 3 notes rounded to the nearest 1/32 beat\n");

  RunResult drawn = run_tool(*abcm2ps, {"-O", "tune.ps", "tune.abc"}, dir);
  EXPECT_EQ(drawn.exit_status, 0);
  EXPECT_EQ((drawn.out + drawn.err).find("error"), std::string::npos)
      << drawn.out << drawn.err;

  RunResult played = run_tool(*abc2midi, {"tune.abc", "-o", "back.mid"}, dir);
  EXPECT_EQ(played.exit_status, 0);
  EXPECT_EQ(played.out.find("Error"), std::string::npos) << played.out;
  EXPECT_EQ(played.out.find("Warning"), std::string::npos) << played.out;
  RunResult read = run_tool(
      kSystemPython, {kReaders + "/midi_notes.py", dir.file("back.mid")}, dir);
  ASSERT_EQ(read.exit_status, 0) << read.err;
  const std::vector<std::string> lines = lines_of(read.out);
  // abc2midi writes 480 ticks to the quarter note; the lengths are the
  // tune's, rounded to 1/32 beat at their ends.
  std::vector<std::string> pitches_and_times;
  for (const std::string& line : only(lines, "note")) {
    std::istringstream in(line);
    std::string word;
    int pitch;
    int64_t start;
    int64_t end;
    in >> word >> pitch >> start >> end;
    // abc2midi starts each note one tick late, after any note off at the
    // same time; the ends are where the lengths put them.
    pitches_and_times.push_back(std::to_string(pitch) + " " +
                                std::to_string(start - 1) + " " +
                                std::to_string(end));
  }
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

std::vector<std::string> joined(std::vector<std::string> args,
                                const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

void write_fixture_song(const TempDir& dir, const char* name) {
  const std::optional<std::string> text =
      read_file(kTunes + "/" + name + ".txt");
  ASSERT_TRUE(text) << name;
  Song song;
  for (const std::string& line : lines_of(*text)) {
    song.push_back({line[0], std::stof(line.substr(2))});
  }
  write_song(dir, song);
}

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
    write_fixture_song(dir, tune.name);
    ASSERT_EQ(
        songexport(dir, joined(tune.args, {"-o", "tune.abc"})).exit_status, 0);
    ASSERT_EQ(
        songexport(dir, joined(tune.args, {"-o", "tune.mid"})).exit_status, 0);
    const std::string abc = read_file(dir.file("tune.abc")).value_or("");
    EXPECT_NE(abc.find(std::string("\nT:") + tune.title + "\n"),
              std::string::npos)
        << abc;
    RunResult drawn = run_tool(*abcm2ps, {"-O", "tune.ps", "tune.abc"}, dir);
    EXPECT_EQ(drawn.exit_status, 0);
    for (const char* problem : {"arning", "rror"}) {
      EXPECT_EQ((drawn.out + drawn.err).find(problem), std::string::npos)
          << drawn.out << drawn.err;
    }
    RunResult checked = run_tool(*abc2abc, {"tune.abc"}, dir);
    EXPECT_EQ(checked.exit_status, 0);
    EXPECT_EQ((checked.out + checked.err).find("rror"), std::string::npos)
        << checked.out << checked.err;
    RunResult played = run_tool(*abc2midi, {"tune.abc", "-o", "back.mid"}, dir);
    EXPECT_EQ(played.exit_status, 0);
    EXPECT_EQ(played.out.find("Warning"), std::string::npos) << played.out;
    EXPECT_EQ(played.out.find("Error"), std::string::npos) << played.out;
    const std::vector<std::string> notes =
        notes_of(dir, dir.file("tune.mid"), kMidiTicksPerBeat);
    EXPECT_FALSE(notes.empty());
    EXPECT_EQ(notes_of(dir, dir.file("back.mid"), 480, 1), notes);
  }
}

// MuseScore 3 imports songexport's MIDI with the title, key and meter given,
// and its MusicXML with the same notes as songexport's MIDI; musicxml2ly
// imports the MusicXML without error, and LilyPond plays the same notes.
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
    write_fixture_song(dir, tune.name);
    ASSERT_EQ(
        songexport(dir, joined(tune.args, {"-o", "tune.musicxml"})).exit_status,
        0);
    ASSERT_EQ(
        songexport(dir, joined(tune.args, {"-o", "tune.mid"})).exit_status, 0);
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
    EXPECT_NE(imported.find(std::string("<style>Title</style>\n          "
                                        "<text>") +
                            tune.title + "</text>"),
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

    // musicxml2ly, and LilyPond's MIDI of what it made (musicxml2ly writes
    // the \midi block commented out).
    RunResult converted =
        run_tool(*musicxml2ly, {"-o", "tune.ly", "tune.musicxml"}, dir);
    EXPECT_EQ(converted.exit_status, 0) << converted.err;
    for (const char* problem : {"rror", "arning"}) {
      EXPECT_EQ(converted.err.find(problem), std::string::npos)
          << converted.err;
    }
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
       {"0 44", "0 284", "0 524", "0 764", "0 1004", "1 44", "1 284"},
       {"0 104", "0 164", "0 224", "0 344", "0 404", "0 464", "0 584", "0 644",
        "0 704", "0 824", "0 884", "0 944"},
       {"end 1 287.5"}},
      {"the same in milliseconds at 120 beats a minute",
       repeated('C', 500, 20),
       {"--unit", "ms", "--tempo", "120"},
       {"0 44", "0 284", "0 524", "0 764", "0 1004", "1 44", "1 284"},
       {"0 104", "0 164", "0 224", "0 344", "0 404", "0 464", "0 584", "0 644",
        "0 704", "0 824", "0 884", "0 944"},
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
  RunOptions piped;
  piped.cwd = dir.path();
  piped.args = {"--title", "t", "-t", "svg", "/dev/stdin"};
  piped.input = read_file(dir.file("SONG1.DAT")).value_or("");
  RunResult r = run_program(kSongexport, piped);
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

// A binary format is refused for a terminal named as the output, as for
// standard output at one: /dev/tty and /dev/stdout at a pseudo-terminal get
// a message and status 2, not the file's bytes. Text is written there.
TEST(SongexportOutput, BinaryFormatRefusedForATerminalNamedAsTheOutput) {
  TempDir dir;
  write_song(dir, {{'C', 1}, {'D', 1}});
  for (const char* out : {"/dev/tty", "/dev/stdout"}) {
    for (const char* format : {"midi", "wav", "flac"}) {
      SCOPED_TRACE(std::string(out) + " " + format);
      TerminalProgram terminal(kSongexport, dir.path(),
                               std::chrono::seconds(60),
                               {"-t", format, "-o", out});
      const RunResult r = terminal.finish();
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(r.out, "songexport: " + std::string(out) +
                           " is a terminal; write the binary format to a "
                           "file, or redirect standard output\n");
    }
  }
  TerminalProgram terminal(kSongexport, dir.path(), std::chrono::seconds(60),
                           {"-t", "abc", "-o", "/dev/tty"});
  const RunResult r = terminal.finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("K:C"), std::string::npos) << r.out;
}

TEST(SongexportOutput, StandardOutputGetsTheSameBytesAsAFile) {
  TempDir dir;
  write_song(dir, kTune);
  for (const char* format : {"midi", "abc", "musicxml", "svg", "wav", "flac"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("tune.") + format;
    ASSERT_EQ(songexport(dir, {"-o", file, "-t", format}).exit_status, 0);
    RunResult piped = songexport(dir, {"-t", format});
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_TRUE(piped.out == read_file(dir.file(file)));
  }
  EXPECT_EQ(directory_entries(dir.path()).size(), 7u);  // no temporary file
}

// A new file gets a new file's mode under the umask (a file replaced keeps
// its own, below).
TEST(SongexportOutput, FileGetsTheModeOfANewFile) {
  TempDir dir;
  write_song(dir, kTune);
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    ::unlink(dir.file("tune.mid").c_str());
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"-o", "tune.mid"};
    options.umask = mask;
    ASSERT_EQ(run_program(kSongexport, options).exit_status, 0);
    struct stat st = {};
    ASSERT_EQ(::stat(dir.file("tune.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(SongexportOutput, UnwritableFolderLeavesNoTemporaryFile) {
  if (::geteuid() == 0 && !find_in_path("setpriv")) {
    GTEST_SKIP() << "running as root and setpriv is not in PATH, so "
                    "songexport cannot run as an unprivileged user";
  }
  TempDir dir;
  const std::string folder = dir.file("out");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  write_song(dir, kTune);
  ASSERT_EQ(::chmod(dir.file("SONG1.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  RunOptions options;
  options.cwd = dir.path();
  options.as_nobody = ::geteuid() == 0;
  if (!options.as_nobody) {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  for (const char* out : {"out/tune.mid", "out/tune.wav"}) {
    options.args = {"--map", "#=F#4", "-o", out};
    RunResult r = run_program(kSongexport, options);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err,
              "songexport: SONG1.DAT: the letter 'z' has no pitch; 2 "
              "notes taken as rests\nsongexport: cannot write " +
                  std::string(out) + ": Permission denied\n");
    EXPECT_TRUE(directory_entries(folder).empty());
  }
}

// A write that fails midway (the file size limit) removes the temporary
// file and leaves the file already there as it was.
TEST(SongexportOutput, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  write_song(dir, kTune);
  for (const char* out : {"tune.mid", "tune.abc", "tune.svg", "tune.wav"}) {
    SCOPED_TRACE(out);
    write_file(dir.file(out), "old");
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"-o", out};
    options.file_size_limit = 40;
    RunResult r = run_program(kSongexport, options);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file(out)), "old");
  }
  EXPECT_EQ(directory_entries(dir.path()),
            (std::vector<std::string>{"SONG1.DAT", "tune.abc", "tune.mid",
                                      "tune.svg", "tune.wav"}));
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-t", "abc"};
  options.closed_descriptors = {STDOUT_FILENO};
  RunResult r = run_program(kSongexport, options);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_NE(r.err.find("cannot write standard output: Bad file descriptor"),
            std::string::npos)
      << r.err;
  // Standard output gets every format as it is written, staged nowhere: a
  // temporary folder that does not exist changes nothing.
  for (const char* format : {"abc", "musicxml", "svg", "midi", "wav", "flac"}) {
    SCOPED_TRACE(format);
    r = run_program(env_binary(), songexport_with(dir, {"TMPDIR=/nonexistent"},
                                                  {"-t", format}));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.out == songexport(dir, {"-t", format}).out);
  }
}

// An hour's recording reaches standard output while later notes are still
// being rendered, and the memory it takes is that of a short one.
TEST(SongexportOutput, RecordingStreamsToStandardOutputAsItIsRendered) {
  TempDir dir;
  write_song(dir, {{'C', 1}, {'D', 1}});
  const RunResult short_run = songexport(dir, {"-t", "wav", "--rate", "8000"});
  ASSERT_EQ(short_run.exit_status, 0) << short_run.err;
  Song hour;
  for (int i = 0; i < 3600; ++i) hour.emplace_back("CDEFGAB"[i % 7], 1.0F);
  write_song(dir, hour);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-t", "wav", "--rate", "8000"};
  options.timeout = std::chrono::minutes(5);
  RunningProgram program(kSongexport, options);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.wait_for_output(
      [](std::string_view out) { return out.size() > 1 << 20; }));
  const auto first_megabyte = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(::waitpid(program.pid(), nullptr, WNOHANG), 0)
      << "songexport had ended before its first megabyte was read";
  const RunResult r = program.finish();
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 44u + 3600u * 8000u * 2u);
  // The first 65 seconds of the hour come well before the end.
  EXPECT_LT(first_megabyte, whole / 2);
  if (!kAddressSanitizer) {
    EXPECT_LT(r.max_rss_kib, short_run.max_rss_kib + 2048)
        << "short tune " << short_run.max_rss_kib << " KiB, hour "
        << r.max_rss_kib << " KiB";
  }
  std::cout << "first megabyte after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   first_megabyte)
                   .count()
            << " ms; peak memory " << r.max_rss_kib << " KiB\n";
}

// A long tune: its ABC text and its audio are each far more than a pipe
// holds.
Song long_tune() {
  Song song;
  for (int i = 0; i < 30000; ++i) song.push_back({"CDEFGAB"[i % 7], 0.25F});
  return song;
}
const std::vector<std::string> kLongTuneArgs = {"--tempo", "1000", "--rate",
                                                "8000"};

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Standard output left non-blocking, read late: the pipe fills, and the
// export waits for room as it would on a blocking pipe.
TEST(SongexportOutput, NonBlockingPipeThatFillsGetsTheWholeExport) {
  TempDir dir;
  write_song(dir, long_tune());
  for (const char* format : {"abc", "wav"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("tune.") + format;
    ASSERT_EQ(songexport(dir, with(kLongTuneArgs, {"-o", file})).exit_status,
              0);
    const std::string whole = read_file(dir.file(file)).value_or("");
    ASSERT_GT(whole.size(), 65536u);  // more than a pipe holds
    RunOptions options;
    options.cwd = dir.path();
    options.args = with(kLongTuneArgs, {"-t", format});
    options.nonblocking_output = true;
    RunningProgram program(kSongexport, options);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunResult r = program.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.size(), whole.size());
    EXPECT_TRUE(r.out == whole);
  }
}

// When the reader of standard output goes away, songexport ends by SIGPIPE
// without a message, as songlist does and a shell pipeline expects.
TEST(SongexportOutput, ClosedPipeEndsItBySigpipe) {
  std::optional<std::string> bash = find_in_path("bash");
  if (!bash) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  write_song(dir, long_tune());
  std::string options;
  for (const std::string& arg : kLongTuneArgs) options += " " + arg;
  for (const char* format : {"abc", "wav"}) {
    SCOPED_TRACE(format);
    RunResult r =
        run_tool(*bash,
                 {"-c", "'" + kSongexport + "'" + options + " -t " + format +
                            " | head -c 100 >/dev/null; "
                            "echo ${PIPESTATUS[0]}"},
                 dir);
    EXPECT_EQ(r.out, "141\n");
    EXPECT_EQ(r.err, "");
  }
}

// A FIFO or a device at OUT gets the export written to it: it cannot be
// replaced atomically, and it is where the user sent the bytes.
TEST(SongexportOutput, FifoAndDeviceAreWrittenToNotReplaced) {
  TempDir dir;
  write_song(dir, long_tune());
  ASSERT_EQ(
      songexport(dir, with(kLongTuneArgs, {"-o", "tune.abc"})).exit_status, 0);
  const std::string whole = read_file(dir.file("tune.abc")).value_or("");

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  std::atomic<bool> done{false};
  RunResult r;
  std::thread run([&] {
    r = songexport(dir, with(kLongTuneArgs, {"-t", "abc", "-o", "fifo"}));
    done = true;
  });
  std::string got;
  for (;;) {
    const bool finished = done;
    char block[65536];
    long n;
    while ((n = ::read(reader.get(), block, sizeof block)) > 0) {
      got.append(block, static_cast<size_t>(n));
    }
    if (finished) break;
    pollfd ready = {reader.get(), POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  run.join();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(got == whole) << got.size() << " bytes of " << whole.size();
  struct stat st = {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const std::string null = dir.file("null");
  if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device here (mknod: " << std::strerror(errno)
                 << "); needs root";
  }
  r = songexport(dir, {"-t", "midi", "-o", "null"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(::lstat(null.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  EXPECT_EQ(
      directory_entries(dir.path()),
      (std::vector<std::string>{"SONG1.DAT", "fifo", "null", "tune.abc"}));
}

std::string link_at(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "(not a link)" : std::string(target, static_cast<size_t>(n));
}

// A link at OUT is followed: its target is replaced, in the target's
// folder, and the link stays. A file replaced keeps its mode, and its
// owner and group when songexport runs as root.
TEST(SongexportOutput, LinkIsFollowedAndAFileKeepsItsModeAndOwner) {
  TempDir dir;
  write_song(dir, kTune);
  ASSERT_EQ(songexport(dir, {"-o", "tune.abc"}).exit_status, 0);
  const std::optional<std::string> whole = read_file(dir.file("tune.abc"));
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
  const std::string old_file = dir.file("b/old.abc");
  write_file(old_file, "old");
  ASSERT_EQ(::chmod(old_file.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(old_file.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::symlink("../b/old.abc", dir.file("a/link.abc").c_str()), 0);
  ASSERT_EQ(::symlink("../b/new.abc", dir.file("a/dangling.abc").c_str()), 0);

  RunOptions options;
  options.cwd = dir.path();
  options.umask = 022;
  for (const char* out : {"a/link.abc", "a/dangling.abc"}) {
    options.args = {"-o", out};
    RunResult r = run_program(kSongexport, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  EXPECT_EQ(link_at(dir.file("a/link.abc")), "../b/old.abc");
  EXPECT_EQ(link_at(dir.file("a/dangling.abc")), "../b/new.abc");
  EXPECT_TRUE(read_file(old_file) == whole);
  EXPECT_TRUE(read_file(dir.file("b/new.abc")) == whole);
  struct stat st = {};
  ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  ASSERT_EQ(::stat(dir.file("b/new.abc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(directory_entries(dir.file("a")),
            (std::vector<std::string>{"dangling.abc", "link.abc"}));
  EXPECT_EQ(directory_entries(dir.file("b")),
            (std::vector<std::string>{"new.abc", "old.abc"}));

  // The longest name the folder takes is written (the temporary file's
  // name is short), and replaced.
  const std::string longest = std::string(251, 'x') + ".abc";
  for (int time = 0; time < 2; ++time) {
    RunResult r = songexport(dir, {"-o", longest});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file(longest)) == whole);
  }
}

// Where OUT cannot be a file, the message says why, naming even an empty
// name.
TEST(SongexportOutput, FolderOrEmptyNameIsRefusedByName) {
  TempDir dir;
  write_song(dir, {{'C', 1}});
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  const struct {
    std::string out;
    std::string err;
  } cases[] = {
      {"sub", "songexport: cannot write sub: it is a folder\n"},
      {"sub/", "songexport: cannot write sub/: it is a folder\n"},
      {".", "songexport: cannot write .: it is a folder\n"},
      {"new/", "songexport: cannot write new/: the name of a folder\n"},
      {"", "songexport: cannot write '': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    RunResult r = songexport(dir, {"-t", "abc", "-o", c.out});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(directory_entries(dir.file("sub")).empty());
    EXPECT_EQ(directory_entries(dir.path()),
              (std::vector<std::string>{"SONG1.DAT", "sub"}));
  }
}

// Killed at any moment, by a stop signal or SIGKILL, an export leaves no
// temporary file, and OUT as it was or whole. Where the file system has no
// unnamed files (faked here by making O_TMPFILE fail), the named
// temporary file is removed on a stop signal.
TEST(SongexportOutput, KilledExportLeavesNoTemporaryFileAndTheOldOut) {
  TempDir dir;
  write_song(dir, Song(1200, {'C', 1}));
  const std::vector<std::string> args = {"--rate", "8000", "-o", "out.wav"};
  ASSERT_EQ(songexport(dir, args).exit_status, 0);
  const std::string whole = read_file(dir.file("out.wav")).value_or("");
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::vector<int> signals;
  } modes[] = {
      {"unnamed", {}, {SIGINT, SIGTERM, SIGKILL}},
      {"named",
       {"LD_PRELOAD=" + kFailingCalls, "NO_TMPFILE=1"},
       {SIGINT, SIGTERM, SIGHUP}},
  };
  std::mt19937 random(20261224);
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.what);
    const RunOptions options = songexport_with(dir, mode.env, args);
    // How long a whole export takes, at its quickest of two.
    RunResult r;
    auto took = ProgramClock::duration::max();
    for (int time = 0; time < 2; ++time) {
      write_file(dir.file("out.wav"), "old");
      const auto start = ProgramClock::now();
      r = run_program(env_binary(), options);
      took = std::min(took, ProgramClock::now() - start);
      ASSERT_EQ(r.exit_status, 0) << r.err;
      ASSERT_TRUE(read_file(dir.file("out.wav")) == whole);
    }
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    int killed = 0;
    constexpr int kTrials = 24;
    for (int trial = 0; trial < kTrials; ++trial) {
      write_file(dir.file("out.wav"), "old");
      const int sig = mode.signals[trial % mode.signals.size()];
      RunningProgram program(env_binary(), options);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      program.kill(sig);
      r = program.finish();
      SCOPED_TRACE("trial " + std::to_string(trial) + ", signal " +
                   std::to_string(sig));
      if (r.signal == sig) {
        ++killed;
      } else {
        EXPECT_EQ(r.exit_status, 0) << r.err;
      }
      EXPECT_EQ(directory_entries(dir.path()),
                (std::vector<std::string>{"SONG1.DAT", "out.wav"}));
      const std::optional<std::string> out = read_file(dir.file("out.wav"));
      EXPECT_TRUE(out == "old" || out == whole)
          << out.value_or("(none)").size() << " bytes";
    }
    EXPECT_GE(killed, kTrials / 4);  // most moments fall within a run
  }
}

// A write or a seek that fails anywhere, down to the audio library's last
// rewrite of the header, ends the export with status 3, OUT as it was and
// no temporary file. One cut short by a signal (EINTR) is made again.
TEST(SongexportOutput, FailedWriteOrSeekAnywhereKeepsTheOldOut) {
  TempDir marks;
  const std::string mark = marks.file("failed");
  for (const char* out :
       {"out.wav", "out.flac", "out.mid", "out.abc", "out.musicxml"}) {
    TempDir dir;
    write_song(dir, kAudioTune);
    const std::vector<std::string> args = {"--map",  "#=F#4", "--map",
                                           "z=rest", "-o",    out};
    ASSERT_EQ(songexport(dir, args).exit_status, 0);
    const std::optional<std::string> whole = read_file(dir.file(out));
    // lseek(2) does not wait, so a signal never cuts it short.
    const struct {
      const char* call;
      int error;
    } failures[] = {{"write", ENOSPC}, {"write", EINTR}, {"lseek", EIO}};
    for (const auto [call, error] : failures) {
      int at = 1;
      for (; at < 1000; ++at) {
        SCOPED_TRACE(std::string(out) + ": " + call + " " + std::to_string(at) +
                     " fails with " + std::strerror(error));
        write_file(dir.file(out), "old");
        ::unlink(mark.c_str());
        RunResult r =
            run_program(env_binary(),
                        songexport_with(dir,
                                        {"LD_PRELOAD=" + kFailingCalls,
                                         std::string("FAIL_CALL=") + call,
                                         "FAIL_AT=" + std::to_string(at),
                                         "FAIL_ERRNO=" + std::to_string(error),
                                         "FAIL_MARK=" + mark},
                                        args));
        EXPECT_EQ(directory_entries(dir.path()),
                  (std::vector<std::string>{"SONG1.DAT", out}));
        if (!read_file(mark)) {  // past the last call
          EXPECT_EQ(r.exit_status, 0) << r.err;
          break;
        }
        if (error == EINTR) {
          EXPECT_EQ(r.exit_status, 0) << r.err;
          EXPECT_TRUE(read_file(dir.file(out)) == whole);
        } else {
          EXPECT_EQ(r.exit_status, 3);
          EXPECT_EQ(r.err, "songexport: cannot write " + std::string(out) +
                               ": " + std::strerror(error) + "\n");
          EXPECT_EQ(read_file(dir.file(out)), "old");
        }
      }
      EXPECT_LT(at, 1000);
    }
  }
}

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
       {"-o", "out.ogg"},
       2,
       "songexport: cannot tell the format of 'out.ogg' from its extension; "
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
       "songexport: bad map in '--map C=H2'; L=PITCH, PITCH being a name such "
       "as C#5 or Bb3, a MIDI note number 0 to 127, or 'rest' (see "
       "'songexport --help')\n",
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
    RunOptions options;
    options.cwd = dir.path();
    options.args = {arg};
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
