#include "abc_writer.h"

#include <string>

#include <gtest/gtest.h>

#include "tune_fixture.h"

namespace songentry {
namespace {

const char kHeader[] = "X:1\nT:SONG1\nM:4/4\nL:1/4\nQ:1/4=60\nK:C\n";

TEST(AbcTune, HeaderThenNotesInBars) {
  TuneMeaning at90;
  at90.tempo = 90;
  const AbcResult abc = abc_tune(make_tune({{'C', 4}}, at90), "SONG1");
  EXPECT_EQ(abc.text, "X:1\nT:SONG1\nM:4/4\nL:1/4\nQ:1/4=90\nK:C\nC4 |]\n");
  EXPECT_EQ(abc.rounded, 0u);
}

TEST(AbcTune, PitchesLengthsTiesAndRests) {
  TuneMeaning wide;
  wide.letters.set('1', 36);  // C2
  wide.letters.set('2', 47);  // B2
  wide.letters.set('3', 84);  // C6
  wide.letters.set('4', 97);  // C#7
  wide.letters.set('5', 61);  // C#4
  wide.letters.set('6', 70);  // A#4
  struct Case {
    const char* what;
    Song song;
    const char* body;
  };
  const Case cases[] = {
      {"the default letters",
       {{'C', 1}, {'B', 1}, {'c', 1}, {'b', 1}},
       "C B c b |]\n"},
      {"octaves below and above",
       {{'1', 1}, {'2', 1}, {'3', 1}, {'4', 1}},
       "C,, B,, c' ^c'' |]\n"},
      {"an accidental holds to the bar's end, so a natural says so",
       {{'5', 1}, {'C', 1}, {'5', 1}, {'6', 1}, {'C', 1}, {'A', 1}},
       "^C =C ^C ^A | C A |]\n"},
      {"fractions of a beat, plain and dotted",
       {{'C', 0.5F}, {'D', 0.25F}, {'E', 1.5F}, {'F', 0.75F}, {'G', 1.0F / 32}},
       "C/2 D/4 E3/2 F3/4 G/32 |]\n"},
      {"a length no one note has is tied notes: 8.625 beats",
       {{'A', 8.625F}},
       "A4- | A4- | A/2- A/8 |]\n"},
      {"a note across a bar line is tied over it",
       {{'C', 3}, {'D', 2}},
       "C3 D- | D |]\n"},
      {"rests sit side by side, never tied",
       {{'z', 5}, {'C', 0.5F}},
       "z4 | z C/2 |]\n"},
      {"four bars a line",
       {{'C', 4}, {'D', 4}, {'E', 4}, {'F', 4}, {'G', 4}},
       "C4 | D4 | E4 | F4 |\nG4 |]\n"},
      {"no notes is a bar's rest", {}, "z4 |]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AbcResult abc = abc_tune(make_tune(c.song, wide), "SONG1");
    EXPECT_EQ(abc.text, kHeader + std::string(c.body));
    EXPECT_EQ(abc.rounded, 0u);
  }
}

// Ends are rounded to the grid, not lengths: three notes of a third of a
// beat end on beat 1, and the rounding is counted.
TEST(AbcTune, LengthsOffTheGridAreRoundedAtTheirEnds) {
  const AbcResult thirds = abc_tune(
      make_tune({{'C', 1.0F / 3}, {'D', 1.0F / 3}, {'E', 1.0F / 3}, {'F', 1}}),
      "SONG1");
  // 11/32, 10/32 and 11/32 (the ends 10.67, 21.33 and 32 rounded), each
  // tied from a plain and a dotted note.
  EXPECT_EQ(thirds.text,
            kHeader + std::string("C/4- C3/32 D/4- D/16 E/4- E3/32 F |]\n"));
  EXPECT_EQ(thirds.rounded, 3u);
  EXPECT_EQ(thirds.dropped, 0u);

  const AbcResult tiny =
      abc_tune(make_tune({{'C', 1}, {'D', 0.001F}, {'E', 1}}), "SONG1");
  EXPECT_EQ(tiny.text, kHeader + std::string("C E |]\n"));
  EXPECT_EQ(tiny.rounded, 1u);
  EXPECT_EQ(tiny.dropped, 1u);
}

TEST(AbcTune, TitleKeepsOnlyWhatAbcReadsAsText) {
  const AbcResult abc = abc_tune(make_tune({}), "my tune 100% \\\x07\xC3");
  EXPECT_NE(abc.text.find("\nT:my tune 100_ ___\n"), std::string::npos)
      << abc.text;
}

}  // namespace
}  // namespace songentry
