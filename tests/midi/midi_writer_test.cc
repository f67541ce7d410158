#include "midi/midi_writer.h"

#include <string>

#include <gtest/gtest.h>

#include "support/bits.h"
#include "support/tune_fixture.h"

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

// The meta events of the default score before its first note: the title
// (SONG1) as the track's name, the meter (4/4), the key (C major), the
// tempo (`tempo`, as hex), then the program (1, sent as 0).
std::string head(const char* tempo = "0F 42 40") {
  return std::string(
             "00 FF 03 05 53 4F 4E 47 31 00 FF 58 04 04 02 18 08 "
             "00 FF 59 02 00 00 00 FF 51 03 ") +
         tempo + " 00 C0 00";
}
const std::string kTempo60 = head();
const char kEnd[] = "FF 2F 00";

// The whole file, streamed as songexport writes it; *lengthened (if
// given) the notes lengthened to one tick.
std::string midi_file(const Tune& tune, const Score& score,
                      uint64_t* lengthened = nullptr) {
  std::string file;
  std::string err;
  uint64_t count = 0;
  EXPECT_TRUE(write_midi_file(score, feed_of(tune), tune.end,
                              string_sink(&file), &count, &err))
      << err;
  if (lengthened != nullptr) *lengthened = count;
  return file;
}

Score score_at(int tempo = 60) {
  Score score;
  score.title = "SONG1";
  score.tempo = tempo;
  return score;
}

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
      {"no notes", {}, {}, kTempo60 + " 00 " + kEnd},
      {"one quarter: on, 960 ticks (87 40), off",
       {{'C', 1}},
       {},
       std::string(kTempo60) + " 00 90 3C 60 87 40 80 3C 40 00 " + kEnd},
      {"tempo 120 is 500000 us a beat; an eighth is 480 ticks (83 60)",
       {{'a', 0.5F}},
       at120,
       head("07 A1 20") + " 00 90 51 60 83 60 80 51 40 00 " + kEnd},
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
    const std::string file =
        midi_file(make_tune(c.song, c.meaning), score_at(c.meaning.tempo));
    const std::string track = hex_bytes(file.substr(22));
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(hex_bytes(file.substr(0, 22)) + " ",
              header(static_cast<int>(file.size() - 22)));
  }
}

// A note ending on the tick it starts is no note to a reader: it lasts one
// tick, and the next event waits for its end, never going back in time.
TEST(MidiFile, NoteShorterThanHalfATickLastsOne) {
  struct Case {
    const char* what;
    Song song;
    std::string notes;  // the track after the head, as hex
    uint64_t lengthened;
  };
  const Case cases[] = {
      {"between two quarters: the next starts a tick late, ends on time",
       {{'C', 1}, {'D', 0.0001F}, {'E', 1}},
       "00 90 3C 60 87 40 80 3C 40 00 90 3E 60 01 80 3E 40 "
       "00 90 40 60 87 3F 80 40 40 00 FF 2F 00",
       1},
      {"two in a row at the end: the track ends after both",
       {{'C', 0.0001F}, {'D', 0.0001F}},
       "00 90 3C 60 01 80 3C 40 00 90 3E 60 01 80 3E 40 00 FF 2F 00",
       2},
      {"before a rest: the next note starts on time",
       {{'C', 0.0001F}, {'z', 1}, {'D', 1}},
       "00 90 3C 60 01 80 3C 40 87 3F 90 3E 60 87 40 80 3E 40 00 FF 2F 00",
       1},
      {"over half a tick rounds to one tick, lengthening nothing",
       {{'C', 0.0006F}, {'D', 1}},
       "00 90 3C 60 01 80 3C 40 00 90 3E 60 87 40 80 3E 40 00 FF 2F 00",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t lengthened = 0;
    const std::string file =
        midi_file(make_tune(c.song), score_at(), &lengthened);
    EXPECT_EQ(hex_bytes(file.substr(22)), kTempo60 + " " + c.notes);
    EXPECT_EQ(lengthened, c.lengthened);
  }
}

// Seven notes of 1/7 beat: each end is rounded from its exact time, so the
// seventh ends on beat 1 exactly (960 ticks), where rounded lengths
// (137 ticks each) would end on 959.
TEST(MidiFile, EndTimesAreRoundedSoErrorsDoNotAddUp) {
  Song song(7, {'C', 1.0F / 7});
  song.push_back({'D', 1});
  const std::string file = midi_file(make_tune(song), score_at());
  // The D starts after the C's last note off: find its note on.
  const size_t on = file.find("\x90\x3E");
  ASSERT_NE(on, std::string::npos);
  // Sum the deltas before it: each event here is delta, 3 bytes, from the
  // first note's (delta 0).
  uint64_t tick = 0;
  size_t pos = file.find('\x90') - 1;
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

// What a notation program reads of the score: the meter (a click each
// dotted quarter in 6/8), a pickup as a first bar of its own time
// signature, the key with its mode, the program, the title.
TEST(MidiFile, MetaEventsCarryTheScore) {
  struct Case {
    const char* what;
    Score score;
    std::string events;  // the head's events, as hex, before the first note
  };
  Score waltz = score_at();
  waltz.meter = {3, 4};
  waltz.pickup = 1;
  waltz.key = {2, false};  // D
  Score jig = score_at();
  jig.meter = {6, 8};
  jig.key = {-5, true};  // Bbm
  jig.instrument = 41;
  jig.title = "Jig";
  Score odd_pickup = score_at();
  odd_pickup.pickup = 1.0 / 3;  // no whole number of 32nd notes: none
  const Case cases[] = {
      {"3/4 after a pickup of one beat (1/4), in D", waltz,
       "00 FF 03 05 53 4F 4E 47 31 00 FF 58 04 01 02 18 08 "
       "00 FF 59 02 02 00 00 FF 51 03 0F 42 40 "
       "00 C0 00 00 90 3C 60 87 40 FF 58 04 03 02 18 08 00 80 3C 40 00 90"},
      {"6/8 in B flat minor, a violin", jig,
       "00 FF 03 03 4A 69 67 00 FF 58 04 06 03 24 08 00 FF 59 02 FB 01 "
       "00 FF 51 03 0F 42 40 00 C0 28 00 90"},
      {"a pickup off the 32nd notes' grid", odd_pickup, kTempo60 + " 00 90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file =
        midi_file(make_tune({{'C', 1}, {'D', 1}}), c.score);
    const std::string track = hex_bytes(file.substr(22));
    EXPECT_EQ(track.substr(0, c.events.size()), c.events);
  }
}

}  // namespace
}  // namespace songentry
