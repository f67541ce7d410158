#include "score/score_options.h"

#include <string>

#include <gtest/gtest.h>

namespace songentry {
namespace {

TEST(ScoreOptions, MetersReadAndRefused) {
  const struct {
    const char* text;
    int beats;
    int unit;
  } accepted[] = {{"4/4", 4, 4}, {"3/4", 3, 4}, {"6/8", 6, 8},
                  {"2/2", 2, 2}, {"1/1", 1, 1}, {"32/32", 32, 32}};
  for (const auto& c : accepted) {
    Meter meter;
    EXPECT_TRUE(parse_meter(c.text, &meter)) << c.text;
    EXPECT_EQ(meter.beats, c.beats) << c.text;
    EXPECT_EQ(meter.unit, c.unit) << c.text;
  }
  for (const char* refused : {"", "4", "4/", "/4", "0/4", "33/4", "3/6", "3/0",
                              "3/64", "-3/4", "+3/4", "3/4 ", "3:4"}) {
    Meter meter;
    EXPECT_FALSE(parse_meter(refused, &meter)) << refused;
  }
}

TEST(ScoreOptions, KeysReadWithTheirSignaturesAndNamedBack) {
  const struct {
    const char* text;
    int fifths;
    bool minor;
  } accepted[] = {
      {"C", 0, false},   {"G", 1, false},   {"D", 2, false},  {"F", -1, false},
      {"Bb", -2, false}, {"Eb", -3, false}, {"C#", 7, false}, {"Cb", -7, false},
      {"F#", 6, false},  {"Gb", -6, false}, {"Am", 0, true},  {"F#m", 3, true},
      {"Dm", -1, true},  {"Ebm", -6, true}, {"A#m", 7, true}, {"Abm", -7, true},
      {"Em", 1, true},   {"G#m", 5, true},
  };
  for (const auto& c : accepted) {
    Key key;
    ASSERT_TRUE(parse_key(c.text, &key)) << c.text;
    EXPECT_EQ(key.fifths, c.fifths) << c.text;
    EXPECT_EQ(key.minor, c.minor) << c.text;
    EXPECT_EQ(key_name(key), c.text);
  }
  for (const char* refused : {"", "H", "c", "m", "D#", "Fb", "G#", "Cbm", "Dbm",
                              "E#m", "Bbb", "C major", "Cmm", "B#"}) {
    Key key;
    EXPECT_FALSE(parse_key(refused, &key)) << refused;
  }
}

}  // namespace
}  // namespace songentry
