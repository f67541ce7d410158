#include "midi_writer.h"

#include <string>

#include <gtest/gtest.h>

#include "bits.h"
#include "tune_fixture.h"

namespace songentry {
namespace {

// The header chunk and the start of a track of `size` bytes.
std::string header(int size) {
  char text[128];
  std::snprintf(text, sizeof text,
                "4D 54 68 64 00 00 00 06 00 00 00 01 03 C0 "
                "4D 54 72 6B %02X %02X %02X %02X ",
                (size >> 24) & 0xFF, (size >> 16) & 0xFF, (size >> 8) & 0xFF,
                size & 0xFF);
  return text;
}

const char kTempo60[] = "00 FF 51 03 0F 42 40";
const char kEnd[] = "FF 2F 00";

TEST(MidiFile, SmallTunesToTheByte) {
  TuneMeaning at120;
  at120.tempo = 120;
  TuneMeaning mapped;
  mapped.letters.set('X', 61);  // C#4
  mapped.letters.set('A', kRest);
  struct Case {
    const char* what;
    Song song;
    TuneMeaning meaning;
    std::string track;  // after the header, as hex
  };
  const Case cases[] = {
      {"no notes", {}, {}, std::string(kTempo60) + " 00 " + kEnd},
      {"one quarter: on, 960 ticks (87 40), off",
       {{'C', 1}},
       {},
       std::string(kTempo60) + " 00 90 3C 60 87 40 80 3C 40 00 " + kEnd},
      {"tempo 120 is 500000 us a beat; an eighth is 480 ticks (83 60)",
       {{'a', 0.5F}},
       at120,
       "00 FF 51 03 07 A1 20 00 90 51 60 83 60 80 51 40 00 " +
           std::string(kEnd)},
      {"a rest between notes and a rest at the end",
       {{'C', 0.5F}, {'z', 0.25F}, {'D', 0.5F}, {'z', 2}},
       {},
       std::string(kTempo60) +
           " 00 90 3C 60 83 60 80 3C 40 81 70 90 3E 60 83 60 80 3E 40 8F 00 " +
           kEnd},
      {"a map to a pitch and to a rest, over the default",
       {{'A', 1}, {'X', 1}},
       mapped,
       std::string(kTempo60) + " 87 40 90 3D 60 87 40 80 3D 40 00 " + kEnd},
      // 300000 beats are 288000000 ticks: one delta of 0x0FFFFFFF carried
      // by an empty text event, then 19564545 (89 AA 90 01).
      {"a gap longer than one delta",
       {{'z', 300000}, {'E', 1}},
       {},
       std::string(kTempo60) + " FF FF FF 7F FF 01 00 89 AA 90 01 90 40 60 " +
           "87 40 80 40 40 00 " + kEnd},
      {"a note longer than one delta is not cut short",
       {{'E', 300000}},
       {},
       std::string(kTempo60) + " 00 90 40 60 FF FF FF 7F FF 01 00 " +
           "89 AA 90 01 80 40 40 00 " + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = midi_file(make_tune(c.song, c.meaning));
    const std::string track = hex_bytes(file.substr(22));
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(hex_bytes(file.substr(0, 22)) + " ",
              header(static_cast<int>(file.size() - 22)));
  }
}

// Seven notes of 1/7 beat: each end is rounded from its exact time, so the
// seventh ends on beat 1 exactly (960 ticks), where rounded lengths
// (137 ticks each) would end on 959.
TEST(MidiFile, EndTimesAreRoundedSoErrorsDoNotAddUp) {
  Song song(7, {'C', 1.0F / 7});
  song.push_back({'D', 1});
  const std::string file = midi_file(make_tune(song));
  // The D starts after the C's last note off: find its note on.
  const size_t on = file.find("\x90\x3E");
  ASSERT_NE(on, std::string::npos);
  // Sum the deltas before it: each event here is delta, 3 bytes.
  uint64_t tick = 0;
  size_t pos = 22 + 7;  // past the tempo event
  while (pos < on) {
    uint32_t delta = 0;
    unsigned char byte;
    do {
      byte = static_cast<unsigned char>(file[pos++]);
      delta = (delta << 7) | (byte & 0x7F);
    } while ((byte & 0x80) != 0);
    tick += delta;
    pos += 3;
  }
  EXPECT_EQ(tick, 960u);
}

}  // namespace
}  // namespace songentry
