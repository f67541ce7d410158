// songexport's WAV, FLAC, MP3 and Ogg files as Python's wave module, sox
// and mpg123 decode them: the exact length, each note at its pitch, silent
// rests, the level, the onsets and pitches independent detectors find; and
// tunes too long to render.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_fixture.h"

namespace songentry {
namespace {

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

// The pitch aubiopitch (aubio's default detector, yinfft) hears most often
// in [from, to) seconds of `wav`, as the nearest MIDI note; -1 if none.
int pitch_heard(const std::string& aubiopitch, const std::string& wav,
                double from, double to, const TempDir& dir) {
  RunResult r = run_tool(aubiopitch, {"-i", wav, "-u", "midi"}, dir);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<int> counts(128);
  std::istringstream in(r.out);
  for (double at, midi; in >> at >> midi;) {
    const long note = std::lround(midi);
    if (at >= from && at < to && note > 0 && note < 128) ++counts[note];
  }
  const auto most = std::ranges::max_element(counts);
  return *most == 0 ? -1 : static_cast<int>(most - counts.begin());
}

// A lossy recording as its decoder gives it: the exact length, each note
// at its pitch over the middle half of the note, as this test's own
// analysis and aubiopitch hear it, and rests near silence (the encoders
// smear a note's end a little into the rest after it).
void check_lossy_audio(const Decoded& audio, const Tune& tune, int rate,
                       const std::optional<std::string>& aubiopitch,
                       const std::string& wav, const TempDir& dir) {
  const int64_t frames = std::llround(tune.seconds(tune.end) * rate);
  EXPECT_EQ(audio.format,
            "1 2 " + std::to_string(rate) + " " + std::to_string(frames));
  ASSERT_EQ(static_cast<int64_t>(audio.samples.size()), frames);
  for (const TuneNote& note : tune.notes) {
    const int64_t start = std::llround(tune.seconds(note.start) * rate);
    const int64_t end = std::llround(tune.seconds(note.end) * rate);
    const int64_t quarter = (end - start) / 4;
    if (note.pitch == kRest) {
      for (int64_t i = start + quarter; i < end - quarter; ++i) {
        ASSERT_LT(std::abs(audio.samples[i]), 330) << "rest at sample " << i;
      }
      continue;
    }
    EXPECT_TRUE(sounds(audio.samples, start + quarter, end - quarter,
                       note.pitch, rate));
    if (aubiopitch) {
      EXPECT_EQ(pitch_heard(*aubiopitch, wav,
                            static_cast<double>(start + quarter) / rate,
                            static_cast<double>(end - quarter) / rate, dir),
                note.pitch)
          << "at " << tune.seconds(note.start) << " s";
    }
  }
}

// MP3 decoded by mpg123 and Ogg Vorbis by sox (libvorbisfile), neither
// through libsndfile: the same tune, at two qualities, the better one the
// larger file; to a pipe, MP3 the same bytes as the file and Ogg a stream
// of the same length.
TEST(SongexportAudio, Mp3AndOggDecodedByOthersAreTheSameTune) {
  const std::optional<std::string> sox = find_in_path("sox");
  const std::optional<std::string> mpg123 = find_in_path("mpg123");
  const std::optional<std::string> aubiopitch = find_in_path("aubiopitch");
  if (!sox || !mpg123 || !aubiopitch || ::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << "sox, mpg123, aubiopitch or " << kSystemPython
                 << " is not installed; tools/install-deps.sh installs them";
  }
  struct Case {
    const char* extension;
    int rate;
  };
  const Case cases[] = {
      {"mp3", 44100}, {"mp3", 22050}, {"ogg", 44100}, {"ogg", 16000}};
  const Tune tune = make_tune(kAudioTune, tune_meaning(90));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.rate));
    TempDir dir;
    write_song(dir, kAudioTune);
    const std::string rate = std::to_string(c.rate);
    const auto decode = [&](const std::string& file) {
      const RunResult d =
          std::string(c.extension) == "mp3"
              ? run_tool(*mpg123, {"-q", "-w", "back.wav", file}, dir)
              : run_tool(*sox, {file, "back.wav"}, dir);
      EXPECT_EQ(d.exit_status, 0) << d.err;
      return decode_wav(dir.file("back.wav"), dir);
    };
    uint64_t size_at[2] = {};
    for (const double quality : {0.2, 0.9}) {
      const std::string out = std::string("tune.") + c.extension;
      RunResult r =
          songexport(dir, {"--map", "#=F#4", "--tempo", "90", "--rate", rate,
                           "--quality", std::to_string(quality), "-o", out});
      ASSERT_EQ(r.exit_status, 0) << r.err;
      size_at[quality > 0.5 ? 1 : 0] =
          read_file(dir.file(out)).value_or("").size();
      check_lossy_audio(decode(out), tune, c.rate, aubiopitch,
                        dir.file("back.wav"), dir);
    }
    EXPECT_LT(size_at[0], size_at[1]);

    RunResult file =
        songexport(dir, {"--map", "#=F#4", "--tempo", "90", "--rate", rate,
                         "-o", "file.out", "-t", c.extension});
    ASSERT_EQ(file.exit_status, 0) << file.err;
    RunResult piped = songexport(dir, {"--map", "#=F#4", "--tempo", "90",
                                       "--rate", rate, "-t", c.extension});
    ASSERT_EQ(piped.exit_status, 0) << piped.err;
    // Standard error is no terminal here: nothing said of the wait.
    EXPECT_EQ(piped.err.find("rendered once"), std::string::npos) << piped.err;
    if (std::string(c.extension) == "mp3") {
      EXPECT_EQ(piped.out, read_file(dir.file("file.out")));
    }
    write_file(dir.file("piped.") + c.extension, piped.out);
    check_lossy_audio(decode(std::string("piped.") + c.extension), tune, c.rate,
                      std::nullopt, "", dir);
  }
}

// A FLAC stream's first bytes wait for a whole first rendering (seconds for
// a long tune): a person at a terminal is told so once, on standard error,
// and the bytes still reach the pipe. An Ogg stream does not wait, and says
// nothing.
TEST(SongexportAudio, AStreamsWaitForItsFirstBytesIsToldAtATerminal) {
  TempDir dir;
  const auto run_at_terminal = [&dir](const std::string& format) {
    TerminalProgram shell(
        "/bin/sh", dir.path(), std::chrono::seconds(120),
        {"-c", "'" + kSongexport + "' -t " + format + " | wc -c | tr -d ' '"});
    return shell.finish();
  };
  write_song(dir, {{'C', 450}, {'G', 450}});
  RunResult r = run_at_terminal("flac");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::string told =
      "songexport: the FLAC stream's first bytes need the whole tune rendered "
      "once; they come when that is done\n";
  ASSERT_EQ(r.out.substr(0, told.size()), told);
  // The byte count after it: a quarter of an hour of FLAC, mostly the
  // silence after each plucked note dies away.
  EXPECT_GT(std::stoll(r.out.substr(told.size())), 100'000) << r.out;

  write_song(dir, {{'C', 1}, {'G', 1}});
  r = run_at_terminal("ogg");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out.find("songexport"), std::string::npos) << r.out;
  EXPECT_GT(std::stoll(r.out), 1000) << r.out;
}

TEST(SongexportAudio, Mp3AndOggRefusals) {
  TempDir dir;
  write_song(dir, {{'C', 1}, {'D', 1}});
  struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Refusal refusals[] = {
      {{"--rate", "96000", "-o", "t.mp3"},
       1,
       "songexport: SONG1.DAT: an MP3 file cannot have 96000 samples per "
       "second; use --rate 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
       "44100 or 48000; nothing written\n"},
      {{"--quality", "1.5", "-o", "t.ogg"},
       2,
       "songexport: bad quality in '--quality 1.5'; a number from 0 to 1 "
       "(see 'songexport --help')\n"},
      {{"--quality", "0.5", "-o", "t.flac"},
       2,
       "songexport: --quality is for MP3 and Ogg files only (see "
       "'songexport --help')\n"},
  };
  for (const Refusal& refusal : refusals) {
    RunResult r = songexport(dir, refusal.args);
    EXPECT_EQ(r.exit_status, refusal.status);
    EXPECT_EQ(r.err, refusal.err);
  }
  EXPECT_FALSE(read_file(dir.file("t.mp3")).has_value());
  write_song(dir, {{'C', 0}});
  for (const char* out : {"empty.mp3", "empty.ogg"}) {
    RunResult r = songexport(dir, {"-o", out});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("file of no samples is not written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(read_file(dir.file(out)).has_value());
  }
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

}  // namespace
}  // namespace songentry
