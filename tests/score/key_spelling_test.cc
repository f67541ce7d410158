#include "score/key_spelling.h"

#include <string>

#include <gtest/gtest.h>

namespace songentry {
namespace {

std::string name_of(const Spelling& spelling) {
  std::string name(1, step_letter(spelling.step));
  if (spelling.alter > 0) name += "#";
  if (spelling.alter < 0) name += "b";
  return name + std::to_string(spelling.octave);
}

TEST(KeySpelling, PitchesSpeltInTheirKey) {
  struct Case {
    const char* key;
    int pitch;
    bool named_flat;
    const char* spelt;
  };
  const Case cases[] = {
      {"C", 60, false, "C4"},   {"C", 61, false, "C#4"},
      {"C", 70, true, "Bb4"},   {"Am", 68, false, "G#4"},
      {"G", 66, false, "F#4"},  {"G", 65, false, "F4"},
      {"D", 73, false, "C#5"},  {"F", 70, false, "Bb4"},
      {"F", 61, false, "Db4"},  {"Eb", 68, false, "Ab4"},
      {"Dm", 61, false, "C#4"}, {"Gm", 66, false, "F#4"},
      {"F#", 65, false, "E#4"}, {"C#", 60, false, "B#3"},
      {"Gb", 59, false, "Cb4"}, {"Cb", 64, false, "Fb4"},
      {"D", 60, false, "C4"},   {"Bb", 66, false, "Gb4"},
      {"C", 0, false, "C-1"},   {"C#", 0, false, "B#-2"},
  };
  for (const Case& c : cases) {
    Key key;
    ASSERT_TRUE(parse_key(c.key, &key)) << c.key;
    EXPECT_EQ(name_of(spell(c.pitch, key, c.named_flat)), c.spelt)
        << c.key << " " << c.pitch;
  }
}

// A pitch outside the scale is spelt by what it does: where it goes next,
// where it came from, then its degree; a minor key's leading note is
// always raised.
TEST(KeySpelling, PitchesOutsideTheScaleSpeltByFunction) {
  constexpr int kNone = kNoNeighbour;
  struct Case {
    const char* what;
    const char* key;
    int before;
    int pitch;
    int after;
    const char* spelt;
  };
  const Case cases[] = {
      {"lower neighbour in F: G F# G", "F", 67, 66, 67, "F#4"},
      {"upper neighbour in F: F Gb F", "F", 65, 66, 65, "Gb4"},
      {"alone in F: the raised tonic", "F", kNone, 66, kNone, "F#4"},
      {"rising to G in Bb", "Bb", 64, 66, 67, "F#4"},
      {"rising in C: C C# D", "C", 60, 61, 62, "C#4"},
      {"falling in C: D Db C", "C", 62, 61, 60, "Db4"},
      {"rising in G: A A# B", "G", 69, 70, 71, "A#4"},
      {"falling in G: B Bb A", "G", 71, 70, 69, "Bb4"},
      {"from below, then a leap", "C", 60, 61, 65, "C#4"},
      {"from above, then a leap", "C", 62, 61, 65, "Db4"},
      {"C major's degrees: b3", "C", kNone, 63, kNone, "Eb4"},
      {"C major's degrees: #4", "C", kNone, 66, kNone, "F#4"},
      {"C major's degrees: b6", "C", kNone, 68, kNone, "Ab4"},
      {"C major's degrees: b7", "C", kNone, 70, kNone, "Bb4"},
      {"A minor's degrees: b2", "Am", kNone, 70, kNone, "Bb4"},
      {"A minor's degrees: #3", "Am", kNone, 61, kNone, "C#4"},
      {"A minor's degrees: #6", "Am", kNone, 66, kNone, "F#4"},
      {"leading note in D minor, falling", "Dm", 62, 61, 60, "C#4"},
      {"leading note in A minor, falling", "Am", 69, 68, 67, "G#4"},
      {"leading note in E minor", "Em", 64, 63, 62, "D#4"},
      {"leading note in F# minor is E#", "F#m", kNone, 65, kNone, "E#4"},
      {"a white key is a natural, whatever comes next", "D", 64, 65, 66, "F4"},
      {"in F# major G is G, not F double sharp", "F#", 66, 67, 68, "G4"},
  };
  for (const Case& c : cases) {
    Key key;
    ASSERT_TRUE(parse_key(c.key, &key)) << c.key;
    EXPECT_EQ(name_of(spell(c.pitch, key, false, c.before, c.after)), c.spelt)
        << c.what;
  }
  // A flat named in a map stays a flat where there is no signature, even
  // rising.
  EXPECT_EQ(name_of(spell(70, Key{0, false}, true, 69, 71)), "Bb4");
  EXPECT_EQ(name_of(spell(70, Key{1, false}, true, 69, 71)), "A#4");
}

// The score writers keep the spelling of a pitch whose neighbours do not
// matter: it must be the same whatever comes before and after it, and a
// pitch said to depend on them must be spelt both ways.
TEST(KeySpelling, NeighboursMatterOnlyWhereSaid) {
  for (const char* name : {"C", "F", "G", "Bb", "F#", "Am", "Dm", "F#m"}) {
    Key key;
    ASSERT_TRUE(parse_key(name, &key)) << name;
    for (int pitch = 60; pitch < 72; ++pitch) {
      for (bool flat : {false, true}) {
        const std::string alone = name_of(spell(pitch, key, flat));
        const std::string rising =
            name_of(spell(pitch, key, flat, pitch - 1, pitch + 1));
        const std::string falling =
            name_of(spell(pitch, key, flat, pitch + 1, pitch - 1));
        if (spelt_by_neighbours(pitch, key, flat)) {
          EXPECT_NE(rising, falling) << name << " " << pitch;
        } else {
          EXPECT_EQ(rising, alone) << name << " " << pitch;
          EXPECT_EQ(falling, alone) << name << " " << pitch;
        }
      }
    }
  }
}

TEST(KeySpelling, DefaultKeyNeedsTheFewestAccidentals) {
  struct Case {
    const char* what;
    std::vector<int> pitches;
    const char* key;
  };
  const Case cases[] = {
      {"no notes", {}, "C"},
      {"white keys", {60, 62, 64, 65, 67, 69, 71}, "C"},
      {"C D E: C, G and F tie, and C wins", {60, 62, 64}, "C"},
      {"F# and C#: D", {62, 66, 69, 73, 71}, "D"},
      {"F# without C or C#: G before D", {62, 66, 67, 69}, "G"},
      {"Bb and Eb: Bb", {70, 63, 65, 67}, "Bb"},
      // F# major would write F as E#, Gb major B as Cb: of the keys that
      // spell the tune sensibly, B and Db need one sign each, and B's
      // sharps come first.
      {"the pitches of F# and Gb: B, not F# with E#",
       {61, 63, 66, 68, 70, 71, 65},
       "B"},
      {"more F than B: Db, not Gb with Cb",
       {61, 63, 65, 65, 66, 68, 70, 71},
       "Db"},
      {"a chromatic line: C",
       {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71},
       "C"},
  };
  for (const Case& c : cases) {
    std::array<uint64_t, 128> counts{};
    for (int pitch : c.pitches) ++counts[pitch];
    EXPECT_EQ(key_name(fewest_accidentals_key(counts)), c.key) << c.what;
  }
  std::array<uint64_t, 128> low{};
  low[48] = 3;
  low[72] = 2;
  EXPECT_TRUE(mostly_below_middle_c(low));
  low[72] = 3;
  EXPECT_FALSE(mostly_below_middle_c(low));
}

// A sign holds for its letter and octave to the bar's end; shown where a
// reader applying it to every octave would read wrong too; not on a tied
// continuation, after which the next note of that letter shows its sign.
TEST(KeySpelling, BarAccidentals) {
  BarAccidentals bar(Key{0, false});
  const Spelling f_sharp4{3, 1, 4};
  const Spelling f4{3, 0, 4};
  const Spelling f5{3, 0, 5};
  EXPECT_TRUE(bar.shows_sign(f_sharp4, false));
  EXPECT_FALSE(bar.shows_sign(f_sharp4, false));
  EXPECT_TRUE(bar.shows_sign(f5, false));  // =f: F# was written an octave down
  EXPECT_TRUE(bar.shows_sign(f4, false));
  bar.new_bar();
  EXPECT_FALSE(bar.shows_sign(f4, false));
  bar.new_bar();
  EXPECT_FALSE(
      bar.shows_sign(f_sharp4, true));  // tied over from the bar before
  EXPECT_TRUE(bar.shows_sign(f_sharp4, false));
  bar.new_bar();
  EXPECT_FALSE(bar.shows_sign(f_sharp4, true));
  EXPECT_TRUE(bar.shows_sign(f4, false));
}

}  // namespace
}  // namespace songentry
