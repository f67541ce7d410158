#include "score/meaning_options.h"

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

}  // namespace
}  // namespace songentry
