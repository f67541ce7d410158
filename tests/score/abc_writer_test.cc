#include "score/abc_writer.h"

#include <string>

#include <gtest/gtest.h>

#include "support/tune_fixture.h"

namespace songentry {
namespace {

// The score of a tune: SONG1, 4/4, its key as the tune chooses unless one
// is given.
Score score_of(const Tune& tune, const TuneMeaning& meaning,
               ScoreOptions options = {}) {
  return make_score(options, meaning, tune, "SONG1");
}

struct AbcResult {
  std::string text;
  uint64_t rounded = 0;  // snapped
  uint64_t dropped = 0;
};

// The tune's text, streamed as songexport writes it.
AbcResult abc_of(const Song& song, const TuneMeaning& meaning = {},
                 const ScoreOptions& options = {}) {
  const Tune tune = make_tune(song, meaning);
  AbcResult result;
  std::string text;
  AbcWriter writer(score_of(tune, meaning, options), &text);
  std::string err;
  EXPECT_TRUE(writer.write(feed_of(tune), string_sink(&result.text), &err))
      << err;
  result.rounded = writer.snapped();
  result.dropped = writer.dropped();
  return result;
}

// The body after the header, which ends with the K: line.
std::string body_of(const std::string& text) {
  const size_t key = text.find("\nK:");
  return text.substr(text.find('\n', key + 1) + 1);
}

TEST(AbcTune, HeaderFromTheScore) {
  TuneMeaning at90;
  at90.tempo = 90;
  EXPECT_EQ(abc_of({{'C', 4}}, at90).text,
            "X:1\nT:SONG1\nM:4/4\nL:1/4\nQ:1/4=90\nK:C\nC4 |]\n");
  ScoreOptions waltz;
  waltz.title = "Valse";
  waltz.meter = {3, 4};
  waltz.key = Key{-3, true};
  EXPECT_EQ(abc_of({{'C', 3}}, {}, waltz).text,
            "X:1\nT:Valse\nM:3/4\nL:1/4\nQ:1/4=60\nK:Cm\nC3 |]\n");
  ScoreOptions jig;
  jig.meter = {6, 8};
  EXPECT_EQ(abc_of({{'C', 1.5F}}, {}, jig).text.substr(0, 40),
            "X:1\nT:SONG1\nM:6/8\nL:1/8\nQ:3/8=40\nK:C\nC3 ");
  // Most notes below middle C: the bass clef.
  TuneMeaning low;
  low.letters = LetterMeanings(2);
  EXPECT_NE(abc_of({{'C', 1}, {'G', 1}, {'c', 1}, {'g', 1}}, low)
                .text.find("\nK:C clef=bass\nC,, G,, C, G, |]\n"),
            std::string::npos);
}

// Each case is a small tune whose ABC a musician would write so.
TEST(AbcTune, TunesAsAMusicianWritesThem) {
  TuneMeaning wide;
  wide.letters.set('1', 36);        // C2
  wide.letters.set('4', 97);        // C#7
  wide.letters.set('5', 61);        // C#4
  wide.letters.set('6', 70);        // A#4
  wide.letters.set('b', 70, true);  // Bb4, named so
  wide.letters.set('X', 66);        // F#4
  wide.letters.set('z', kRest);
  ScoreOptions in_c;
  in_c.key = Key{0, false};
  ScoreOptions in_d;
  in_d.key = Key{2, false};
  ScoreOptions in_eb;
  in_eb.key = Key{-3, false};
  ScoreOptions in_dm;
  in_dm.key = Key{-1, true};
  ScoreOptions waltz;
  waltz.meter = {3, 4};
  ScoreOptions waltz_pickup = waltz;
  waltz_pickup.pickup = 1;
  ScoreOptions jig;
  jig.meter = {6, 8};
  struct Case {
    const char* what;
    Song song;
    ScoreOptions options;
    const char* body;
  };
  const Case cases[] = {
      {"octaves below and above, and a sharp in C",
       {{'1', 1}, {'B', 1}, {'c', 1}, {'4', 1}},
       in_c,
       "C,, B c ^c'' |]\n"},
      {"eighths and sixteenths of one beat are beamed; a beat apart is not",
       {{'C', 0.5F},
        {'D', 0.5F},
        {'E', 0.25F},
        {'F', 0.25F},
        {'G', 0.5F},
        {'A', 2}},
       in_c,
       "C/2D/2 E/4F/4G/2 A2 |]\n"},
      {"a sign holds to the bar's end, and a natural undoes it",
       {{'5', 1}, {'5', 1}, {'E', 1}, {'C', 1}, {'C', 1}, {'A', 3}},
       in_c,
       "^C C E =C | C A-A2 |]\n"},
      {"in D the signature gives F# and C#; a C natural needs its sign",
       {{'X', 1}, {'5', 1}, {'C', 1}, {'X', 1}},
       in_d,
       "F C =C F |]\n"},
      {"in E flat, flats: A# is the key's Bb, C# is Db; E needs a natural",
       {{'E', 1}, {'6', 1}, {'D', 1}, {'5', 1}},
       in_eb,
       "=E B D _D |]\n"},
      {"a flat named in a map stays a flat in C; a sharp stays a sharp",
       {{'b', 1}, {'6', 1}, {'b', 1}, {'B', 1}},
       in_c,
       "_B ^A B =B |]\n"},
      {"in D minor the leading note is C#, not Db; A# is the key's Bb",
       {{'D', 1}, {'5', 1}, {'D', 1}, {'6', 1}},
       in_dm,
       "D ^C D B |]\n"},
      {"a tie over the bar line keeps its sign, not restated; F# falling to "
       "F is G flat",
       {{'C', 3}, {'X', 2}, {'X', 1}, {'F', 1}},
       in_c,
       "C3 _G- | G _G F x |]\n"},
      {"and F# rising to G keeps its sharp",
       {{'C', 3}, {'X', 2}, {'X', 1}, {'G', 1}},
       in_c,
       "C3 ^F- | F ^F G x |]\n"},
      {"a length no one note has is tied notes: 8.625 beats",
       {{'A', 8.625F}},
       in_c,
       "A4- | A4- | A/2-A/8x3 x3/8 |]\n"},
      {"three thirds of a beat, and of two beats, are triplets",
       {{'C', 1.0F / 3},
        {'D', 1.0F / 3},
        {'E', 1.0F / 3},
        {'F', 2.0F / 3},
        {'G', 2.0F / 3},
        {'A', 2.0F / 3},
        {'B', 1}},
       in_c,
       "(3C/2D/2E/2 (3FGA B |]\n"},
      {"thirds that do not start on a beat are rounded, not a triplet",
       {{'C', 0.5F},
        {'D', 1.0F / 3},
        {'E', 1.0F / 3},
        {'F', 1.0F / 3},
        {'G', 2.5F}},
       in_c,
       "C/2(3:2:2D/2E/4- (3:2:2E/4F/2G/2- G2 |]\n"},
      {"a rest of whole bars is one multi-bar rest",
       {{'C', 4}, {'z', 12}, {'D', 2}, {'z', 6}, {'E', 4}},
       in_c,
       "C4 | Z3 | D2 z z | Z | E4 |]\n"},
      {"3/4: bars of three beats, the last filled unseen",
       {{'C', 2}, {'D', 2}, {'E', 1}},
       waltz,
       "C2 D- | D E x |]\n"},
      {"3/4 with a pickup of one beat",
       {{'G', 1},
        {'c', 2},
        {'e', 0.5F},
        {'c', 0.5F},
        {'e', 2},
        {'d', 1},
        {'c', 2}},
       waltz_pickup,
       "G | c2 e/2c/2 | e2 d | c2 x |]\n"},
      {"6/8: eighths beamed in threes",
       {{'C', 0.5F},
        {'D', 0.5F},
        {'E', 0.5F},
        {'F', 0.5F},
        {'G', 0.5F},
        {'A', 0.5F},
        {'B', 1.5F},
        {'c', 1.5F}},
       jig,
       "CDE FGA | B3 c3 |]\n"},
      {"four bars a line",
       {{'C', 4}, {'D', 4}, {'E', 4}, {'F', 4}, {'G', 4}, {'A', 4}},
       in_c,
       "C4 | D4 | E4 | F4 |\nG4 | A4 |]\n"},
      {"no notes is a bar's rest", {}, in_c, "Z |]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(body_of(abc_of(c.song, wide, c.options).text), c.body);
  }
}

// One small tune for each rule of the layout, in each meter, as a
// musician writes it; the tools' tests (songexport_scores_test.cc) draw and
// play such tunes back.
TEST(AbcTune, EachRuleInEachMeter) {
  TuneMeaning meaning;
  meaning.letters.set('z', kRest);
  struct Case {
    const char* what;
    Meter meter;
    Song song;
    const char* body;
  };
  const Case cases[] = {
      {"2/4: a swing pair is a triplet of a quarter and an eighth",
       {2, 4},
       {{'A', 0.6667F}, {'B', 0.3333F}, {'c', 1}},
       "(3:2:2AB/2 c |]\n"},
      {"2/4: typed thirds snap to a triplet",
       {2, 4},
       {{'C', 0.333F}, {'D', 0.333F}, {'E', 0.334F}, {'F', 1}},
       "(3C/2D/2E/2 F |]\n"},
      {"3/4: a rest is cut at each beat",
       {3, 4},
       {{'C', 0.5F}, {'z', 2.5F}},
       "C/2z/2 z z |]\n"},
      {"3/4: no dotted rest on a beat of its own",
       {3, 4},
       {{'z', 1}, {'C', 0.75F}, {'D', 0.25F}, {'E', 0.5F}, {'z', 0.5F}},
       "z C3/4D/4 E/2z/2 |]\n"},
      {"4/4: rests show the middle of the bar and each beat",
       {4, 4},
       {{'E', 1.5F}, {'z', 2.5F}},
       "E3/2 z/2 z z |]\n"},
      {"4/4: a note from beat 2 is tied at the middle",
       {4, 4},
       {{'C', 1}, {'D', 2}, {'E', 1}},
       "C D-D E |]\n"},
      {"4/4: a dotted quarter on a beat; a syncopated quarter",
       {4, 4},
       {{'C', 0.5F}, {'D', 1}, {'E', 0.5F}, {'F', 1.5F}, {'G', 0.5F}},
       "C/2D E/2 F3/2 G/2 |]\n"},
      {"4/4: a trailing silence under a beat opens no bar",
       {4, 4},
       {{'C', 4}, {'z', 0.05F}},
       "C4 |]\n"},
      {"2/2: half-note beats, eighths beamed in fours",
       {2, 2},
       {{'C', 0.5F}, {'D', 0.5F}, {'E', 0.5F}, {'F', 0.5F}, {'G', 2}},
       "C/2D/2E/2F/2 G2 |]\n"},
      {"2/2: the syncopated beat",
       {2, 2},
       {{'C', 1}, {'D', 2}, {'E', 1}},
       "CD2 E |]\n"},
      {"3/8: one beam a bar",
       {3, 8},
       {{'C', 0.5F}, {'D', 0.5F}, {'E', 0.5F}, {'F', 1.5F}},
       "CDE | F3 |]\n"},
      {"6/8: five eighths from the bar's start are a dotted quarter and a "
       "quarter",
       {6, 8},
       {{'c', 2.5F}, {'d', 0.5F}},
       "c3-c2d |]\n"},
      {"6/8: rests by the dotted quarter",
       {6, 8},
       {{'c', 0.5F}, {'z', 2.5F}},
       "cz2 z3 |]\n"},
      {"6/8: a swing pair needs no triplet",
       {6, 8},
       {{'c', 1}, {'B', 0.5F}, {'A', 1}, {'G', 0.5F}},
       "c2B A2G |]\n"},
      {"9/8: two beats, then one",
       {9, 8},
       {{'c', 3}, {'d', 1.5F}},
       "c6 d3 |]\n"},
      {"12/8: tied at the middle of the bar",
       {12, 8},
       {{'c', 4.5F}, {'d', 1.5F}},
       "c6-c3 d3 |]\n"},
      {"5/4: longer notes from a beat to a beat",
       {5, 4},
       {{'C', 2}, {'D', 3}},
       "C2 D3 |]\n"},
      {"7/8: eighths beamed 2+2+3",
       {7, 8},
       {{'C', 0.5F},
        {'D', 0.5F},
        {'E', 0.5F},
        {'F', 0.5F},
        {'G', 0.5F},
        {'A', 0.5F},
        {'B', 0.5F}},
       "CD EF GAB |]\n"},
      {"7/8: three eighths over 2+2 are tied at the group",
       {7, 8},
       {{'C', 1.5F}, {'D', 2}},
       "C2- CD- D3 |]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreOptions options;
    options.key = Key{0, false};
    options.meter = c.meter;
    EXPECT_EQ(body_of(abc_of(c.song, meaning, options).text), c.body);
  }
}

// Ends are snapped, not lengths, and the snapping is counted.
TEST(AbcTune, LengthsSnappedAtTheirEnds) {
  ScoreOptions in_c;
  in_c.key = Key{0, false};
  const AbcResult thirds = abc_of({{'C', 0.25F},
                                   {'C', 1.0F / 3},
                                   {'D', 1.0F / 3},
                                   {'E', 1.0F / 3},
                                   {'F', 0.75F}},
                                  {}, in_c);
  // From beat 1/4 (8/32): ends 18.67, 29.33, 40 are no triplet's thirds
  // and are rounded to 19, 29, 40, so 11/32, 10/32 and 11/32, each tied
  // within its beat.
  EXPECT_EQ(body_of(thirds.text), "C/4C/4-C3/32D/4-D/16E3/32- E/4F3/4 x2 |]\n");
  EXPECT_EQ(thirds.rounded, 3u);
  EXPECT_EQ(thirds.dropped, 0u);

  // A note is never snapped to nothing: it lasts 1/32 beat, the next
  // ending where it did. A rest so short is left out.
  const AbcResult tiny = abc_of({{'C', 1}, {'D', 0.001F}, {'E', 1}}, {}, in_c);
  EXPECT_EQ(body_of(tiny.text), "C D/32E3/4-E3/16-E/32 x2 |]\n");
  EXPECT_EQ(tiny.rounded, 2u);
  EXPECT_EQ(tiny.dropped, 0u);
  TuneMeaning with_rests;
  with_rests.letters.set('z', kRest);
  const AbcResult gap =
      abc_of({{'C', 1}, {'z', 0.001F}, {'E', 1}}, with_rests, in_c);
  EXPECT_EQ(body_of(gap.text), "C E x2 |]\n");
  EXPECT_EQ(gap.rounded, 1u);
  EXPECT_EQ(gap.dropped, 1u);

  // A triplet of float thirds is exact: nothing counted.
  const AbcResult triplet =
      abc_of({{'C', 1.0F / 3}, {'D', 1.0F / 3}, {'E', 1.0F / 3}}, {}, in_c);
  EXPECT_EQ(triplet.rounded, 0u);
}

// % and \ are escaped as ABC 2.1 reads them; a byte no format shows is _
// in every format (score.h).
TEST(AbcTune, TitleEscapedAsAbcReadsIt) {
  ScoreOptions named;
  named.title = "Fr\xC3\xA8re 100% \\\x07\xC3";
  EXPECT_NE(abc_of({}, {}, named).text.find("\nT:Fr\xC3\xA8re 100\\% \\\\__\n"),
            std::string::npos);
}

}  // namespace
}  // namespace songentry
