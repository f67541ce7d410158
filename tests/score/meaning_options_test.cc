#include "score/meaning_options.h"

#include <string>

#include <gtest/gtest.h>

namespace songentry {
namespace {

TEST(MeaningOptions, ParseMapReadsEveryLetterSpelling) {
  struct Case {
    const char* text;
    char letter;
    int pitch;
  };
  const Case accepted[] = {
      {"H=C#5", 'H', 73},        {"z=rest", 'z', kRest}, {"\\x00=60", '\0', 60},
      {"\\xfF=Bb3", '\xff', 58}, {"\\\\=A4", '\\', 69},  {"==C4", '=', 60},
  };
  for (const Case& c : accepted) {
    char letter = 0;
    int pitch = 0;
    EXPECT_TRUE(parse_map(c.text, &letter, &pitch)) << c.text;
    EXPECT_EQ(letter, c.letter) << c.text;
    EXPECT_EQ(pitch, c.pitch) << c.text;
  }
  for (const char* text :
       {"", "H", "H=", "HC4", "H=H4", "\\x0=C4", "\\=C4", "\\xgg=C4", "H=128",
        "HH=C4", " =C4", "\t=C4", "\\x0a=C4", "\\x0D=60", "\\x20=rest"}) {
    char letter = 0;
    int pitch = 0;
    EXPECT_FALSE(parse_map(text, &letter, &pitch)) << text;
  }
}

TEST(MeaningOptions, SettleAppliesOctaveThenMapsInOrder) {
  MeaningParse parse;
  parse.octave = 3;
  parse.maps = {{'C', 70}, {'C', 71}, {'x', kRest}};
  const TuneMeaning meaning = parse.settle();
  EXPECT_EQ(meaning.letters.of('C'), 71);
  EXPECT_EQ(meaning.letters.of('D'), 50);
  EXPECT_EQ(meaning.letters.of('d'), 62);
  EXPECT_EQ(meaning.letters.of('x'), kRest);
}

// Letters that follow the key take its signature's sharps and flats, in
// both octaves of letters; minor keys their relative major's.
TEST(MeaningOptions, LettersFollowTheKeysSignature) {
  struct Case {
    const char* key;
    char letter;
    int pitch;
  };
  const Case cases[] = {
      {"G", 'F', 66},  {"G", 'f', 78},  {"G", 'C', 60},  {"G", 'B', 71},
      {"D", 'F', 66},  {"D", 'C', 61},  {"D", 'c', 73},  {"D", 'G', 67},
      {"A", 'G', 68},  {"A", 'C', 61},  {"A", 'f', 78},  {"A", 'D', 62},
      {"Em", 'F', 66}, {"Em", 'D', 62}, {"Em", 'c', 72}, {"F", 'B', 70},
      {"F", 'b', 82},  {"F", 'E', 64},  {"F", 'F', 65},  {"Bb", 'B', 70},
      {"Bb", 'E', 63}, {"Bb", 'e', 75}, {"Bb", 'A', 69}, {"C", 'F', 65},
      {"C", 'B', 71},  {"C", 'c', 72},  {"Dm", 'B', 70}, {"Dm", 'C', 60},
      {"C#", 'B', 72}, {"Cb", 'C', 59}, {"Cb", 'f', 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.letter);
    Key key;
    ASSERT_TRUE(parse_key(c.key, &key));
    MeaningParse parse;
    ASSERT_TRUE(find_meaning_option("--letters")->apply("key", &parse));
    EXPECT_EQ(parse.settle(key).letters.of(c.letter), c.pitch);
    // Absolute letters (the default) are the naturals whatever the key.
    MeaningParse absolute;
    ASSERT_TRUE(find_meaning_option("--letters")->apply("absolute", &absolute));
    const int natural = LetterMeanings().of(c.letter);
    EXPECT_EQ(absolute.settle(key).letters.of(c.letter), natural);
    EXPECT_EQ(MeaningParse().settle(key).letters.of(c.letter), natural);
  }
}

TEST(MeaningOptions, LettersThatFollowTheKeyKeepMapsOctaveAndOtherLetters) {
  MeaningParse parse;
  ASSERT_TRUE(find_meaning_option("--letters")->apply("key", &parse));
  parse.octave = 3;
  parse.maps = {{'F', 65}, {'X', 73}};
  const TuneMeaning in_g = parse.settle(Key{1, false});
  EXPECT_EQ(in_g.letters.of('F'), 65);  // the map's exact pitch wins
  EXPECT_EQ(in_g.letters.of('f'), 66);  // F#4: octave 3's lower case
  EXPECT_EQ(in_g.letters.of('X'), 73);
  EXPECT_EQ(in_g.letters.of('z'), kNoMeaning);
  // Without a key the letters follow C major: their default meaning.
  const TuneMeaning no_key = parse.settle();
  EXPECT_EQ(no_key.letters.of('f'), 65);
  EXPECT_EQ(no_key.letters.of('B'), 59);
  // In octave -1 of Cb major, C would be below MIDI's range: no pitch.
  parse.octave = -1;
  parse.maps.clear();
  EXPECT_EQ(parse.settle(Key{-7, false}).letters.of('C'), kNoMeaning);
  EXPECT_EQ(parse.settle(Key{-7, false}).letters.of('D'), 1);
  EXPECT_FALSE(find_meaning_option("--letters")->apply("sharp", &parse));
  EXPECT_FALSE(find_meaning_option("--letters")->apply("", &parse));
}

}  // namespace
}  // namespace songentry
