#include "score/beats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace songentry {
namespace {

// The beats of a bar as "start+length ...".
std::string beats_of(const Meter& meter) {
  const Beats beats(meter);
  std::string text;
  for (uint64_t at = 0; at < beats.bar();) {
    const Beat beat = beats.beat_at(at);
    if (!text.empty()) text += " ";
    text += std::to_string(beat.start) + "+" + std::to_string(beat.length);
    at = beat.start + beat.length;
  }
  return text;
}

TEST(Beats, EachMeterCountedAsAMusicianCountsIt) {
  struct Case {
    Meter meter;
    const char* beats;
    uint64_t middle;
    bool compound;
    bool triplets;
  };
  const Case cases[] = {
      {{2, 4}, "0+96 96+96", 0, false, true},
      {{3, 4}, "0+96 96+96 192+96", 0, false, true},
      {{4, 4}, "0+96 96+96 192+96 288+96", 192, false, true},
      {{5, 4}, "0+96 96+96 192+96 288+96 384+96", 0, false, true},
      {{2, 2}, "0+192 192+192", 0, false, true},
      {{3, 8}, "0+144", 0, true, false},
      {{6, 8}, "0+144 144+144", 0, true, false},
      {{9, 8}, "0+144 144+144 288+144", 0, true, false},
      {{12, 8}, "0+144 144+144 288+144 432+144", 288, true, false},
      {{7, 8}, "0+96 96+96 192+144", 0, false, false},
      {{5, 8}, "0+96 96+144", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.meter.beats) + "/" +
                 std::to_string(c.meter.unit));
    const Beats beats(c.meter);
    EXPECT_EQ(beats_of(c.meter), c.beats);
    EXPECT_EQ(beats.middle(), c.middle);
    EXPECT_EQ(beats.compound(), c.compound);
    EXPECT_EQ(beats.triplets(), c.triplets);
  }
  // The beam group is the beat's: 6/8's second eighth is in its first.
  const Beats jig({6, 8});
  EXPECT_EQ(jig.beam_group(48), 0u);
  EXPECT_EQ(jig.beam_group(144), 1u);
  EXPECT_TRUE(jig.on_beat(144));
  EXPECT_FALSE(jig.on_beat(96));
}

TEST(Beats, TempoMarkCountsTheBeat) {
  EXPECT_EQ(tempo_mark(60, Beats({6, 8})).per_minute, 40);
  EXPECT_TRUE(tempo_mark(60, Beats({3, 8})).dotted);
  // 100 quarters are no whole number of dotted quarters.
  EXPECT_FALSE(tempo_mark(100, Beats({9, 8})).dotted);
  EXPECT_EQ(tempo_mark(100, Beats({9, 8})).per_minute, 100);
  EXPECT_FALSE(tempo_mark(60, Beats({4, 4})).dotted);
}

}  // namespace
}  // namespace songentry
