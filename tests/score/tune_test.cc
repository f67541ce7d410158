#include "score/tune.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "support/tune_fixture.h"

namespace songentry {
namespace {

TEST(LetterMeanings, DefaultIsScientificPitchWithLowerCaseAnOctaveUp) {
  const LetterMeanings meanings;
  const std::string letters = "CDEFGABcdefgab";
  const int pitches[] = {60, 62, 64, 65, 67, 69, 71,
                         72, 74, 76, 77, 79, 81, 83};
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(meanings.of(letters[i]), pitches[i]) << letters[i];
  }
  for (char other : std::string("HhXz0 \x01\xFF\\", 10)) {
    EXPECT_EQ(meanings.of(other), kNoMeaning) << int{other};
  }
  EXPECT_DOUBLE_EQ(pitch_frequency(meanings.of('A')), 440.0);
}

TEST(LetterMeanings, OctaveMovesBothCasesAndStaysInMidiRange) {
  EXPECT_EQ(LetterMeanings(3).of('C'), 48);
  EXPECT_EQ(LetterMeanings(3).of('c'), 60);
  EXPECT_EQ(LetterMeanings(kMinOctave).of('C'), 0);
  EXPECT_EQ(LetterMeanings(kMaxOctave).of('b'), 119);
}

TEST(Pitch, NamesReadAndShown) {
  struct Case {
    const char* text;
    int pitch;
  };
  const Case accepted[] = {
      {"C4", 60},   {"C#4", 61}, {"Db4", 61},     {"A4", 69},  {"Bb3", 58},
      {"B#3", 60},  {"Cb4", 59}, {"C-1", 0},      {"G9", 127}, {"0", 0},
      {"127", 127}, {"60", 60},  {"rest", kRest},
  };
  for (const Case& c : accepted) {
    int pitch = -99;
    EXPECT_TRUE(parse_pitch(c.text, &pitch)) << c.text;
    EXPECT_EQ(pitch, c.pitch) << c.text;
  }
  const char* rejected[] = {"",    "H4",   "c4",  "C",   "C#",  "Cb-1",
                            "G#9", "A9",   "128", "-1",  "C4x", "C##4",
                            "C 4", "Rest", "1e2", "C+4", "C10", "60.0"};
  for (const char* text : rejected) {
    int pitch = -99;
    EXPECT_FALSE(parse_pitch(text, &pitch)) << text;
  }
  EXPECT_EQ(pitch_name(60), "C4");
  EXPECT_EQ(pitch_name(61), "C#4");
  EXPECT_EQ(pitch_name(0), "C-1");
  EXPECT_EQ(pitch_name(127), "G9");
  for (int pitch = 0; pitch <= 127; ++pitch) {
    int back = -1;
    EXPECT_TRUE(parse_pitch(pitch_name(pitch), &back)) << pitch;
    EXPECT_EQ(back, pitch);
  }
}

// Each note starts where the one before ended, on the exact sum of the
// delays, whatever is left out between them.
TEST(TuneBuilder, TimesAreExactSumsAndBadDelaysAreLeftOut) {
  const float kInf = INFINITY;
  const Tune tune = make_tune({{'C', 0.5F},
                               {'D', 0.0F},
                               {'E', -1.0F},
                               {'F', kInf},
                               {'G', NAN},
                               {'X', 0.25F},
                               {'A', 8.625F}});
  ASSERT_EQ(tune.notes.size(), 3u);
  EXPECT_EQ(tune.bad_delays, 4u);
  EXPECT_EQ(tune.notes[0].pitch, 60);
  EXPECT_EQ(tune.notes[1].pitch, kRest);
  EXPECT_EQ(tune.notes[1].letter, 'X');
  EXPECT_EQ(tune.notes[1].start, 0.5);
  EXPECT_EQ(tune.notes[2].start, 0.75);
  EXPECT_EQ(tune.notes[2].end, 9.375);
  EXPECT_EQ(tune.end, 9.375);
  EXPECT_EQ(tune.unknown_counts['X'], 1u);
}

TEST(TuneBuilder, MillisecondsBecomeBeatsAtTheTempo) {
  TuneMeaning meaning;
  meaning.unit = DelayUnit::kMilliseconds;
  meaning.tempo = 120;
  const Tune tune = make_tune({{'C', 250.0F}, {'D', 1000.0F}}, meaning);
  EXPECT_EQ(tune.notes[0].end, 0.5);
  EXPECT_EQ(tune.end, 2.5);
  EXPECT_EQ(tune.seconds(tune.end), 1.25);
}

// A transposition moves every pitch, mapped ones too, never a rest, and
// refuses a note it would take out of MIDI's range.
TEST(TuneBuilder, TransposeMovesPitchesAndRefusesOutOfRange) {
  TuneMeaning meaning;
  meaning.transpose = 12;
  meaning.letters.set('X', 115);
  Tune tune = make_tune({{'C', 1}, {'z', 1}, {'X', 1}}, meaning);
  ASSERT_EQ(tune.notes.size(), 3u);
  EXPECT_EQ(tune.notes[0].pitch, 72);
  EXPECT_EQ(tune.notes[1].pitch, kRest);
  EXPECT_EQ(tune.notes[2].pitch, 127);
  EXPECT_EQ(tune.pitch_counts[72], 1u);

  meaning.transpose = 13;
  TuneBuilder builder(meaning);
  std::string err;
  Note note;
  note.letter = 'X';
  note.delay = 1;
  EXPECT_FALSE(builder.add(note, &err));
  EXPECT_EQ(err,
            "note 1, G8, transposed by 13 semitones is outside MIDI's "
            "pitches 0 to 127");
}

TEST(TuneBuilder, UnknownLettersAsRestsLeftOutOrRefused) {
  TuneMeaning meaning;
  meaning.letters.set('X', 70);     // a map wins over having no meaning
  meaning.letters.set('C', kRest);  // and over the default
  meaning.unknown = UnknownLetters::kSkip;
  Tune tune = make_tune({{'C', 1}, {'Y', 1}, {'X', 1}, {'Y', 1}}, meaning);
  ASSERT_EQ(tune.notes.size(), 2u);
  EXPECT_EQ(tune.notes[0].pitch, kRest);
  EXPECT_EQ(tune.notes[1].pitch, 70);
  EXPECT_EQ(tune.notes[1].start, 1.0);
  EXPECT_EQ(tune.unknown_counts['Y'], 2u);

  meaning.unknown = UnknownLetters::kError;
  TuneBuilder builder(meaning);
  std::string err;
  Note note;
  note.letter = 'X';
  note.delay = 1;
  EXPECT_TRUE(builder.add(note, &err));
  note.letter = '\x07';
  EXPECT_FALSE(builder.add(note, &err));
  EXPECT_EQ(err,
            "note 2 has the letter '\\x07', which has no pitch (see --map and "
            "--unknown)");
}

TEST(TuneBuilder, RefusesATuneBeyondTheLongest) {
  TuneBuilder builder(TuneMeaning{});
  std::string err;
  Note note;
  note.letter = 'C';
  note.delay = static_cast<float>(kMaxTuneBeats);
  EXPECT_TRUE(builder.add(note, &err));
  note.delay = 1;
  EXPECT_FALSE(builder.add(note, &err));
  EXPECT_EQ(err,
            "note 2 ends past 16777216 beats, the longest tune songexport "
            "writes");
  EXPECT_EQ(builder.tune().notes.size(), 1u);
}

}  // namespace
}  // namespace songentry
