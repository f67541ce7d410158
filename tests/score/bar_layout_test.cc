#include "score/bar_layout.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tune_fixture.h"

namespace songentry {
namespace {

// The bars as text: "number:length[pickup]" then each piece as
// pitch/start/length/value with - for a tie to the next, ~ for one from the
// one before, tN/M for a triplet's place N of M notes, h for hidden; or
// "number:xN" for a run of rest bars. Laid out twice, the second time by a
// visitor that swaps each bar's pieces for the ones it took from the bar
// before, as the score writers do: both must see the same bars.
std::vector<std::string> layout(const Song& song, Meter meter, double pickup) {
  TuneMeaning meaning;
  meaning.letters.set('z', kRest);
  const Tune tune = make_tune(song, meaning);
  std::vector<std::string> bars;
  std::vector<Piece> taken;
  bool swapping = false;
  const auto visit = [&](Bar& bar) {
    std::string text = std::to_string(bar.number) + ":";
    if (bar.rest_bars > 0) {
      bars.push_back(text + "x" + std::to_string(bar.rest_bars));
      return;
    }
    text += std::to_string(bar.length) + (bar.pickup ? "p" : "");
    for (const Piece& piece : bar.pieces) {
      text += " " + std::to_string(piece.pitch) + "/" +
              std::to_string(piece.start) + "/" + std::to_string(piece.length) +
              "/" + std::to_string(piece.value);
      if (piece.tied_from) text += "~";
      if (piece.tied_to) text += "-";
      if (piece.triplet != 0) {
        text += "t" + std::to_string(piece.triplet) + "/" +
                std::to_string(piece.triplet_notes);
      }
      if (piece.hidden) text += "h";
    }
    bars.push_back(text);
    if (swapping) bar.pieces.swap(taken);
  };
  std::vector<std::string> copied;
  for (const bool swap : {false, true}) {
    swapping = swap;
    bars.clear();
    BarLayout layout(meter, pickup, visit);
    for (const TuneNote& note : tune.notes) layout.add(note);
    layout.finish();
    if (!swap) copied = bars;
  }
  EXPECT_EQ(bars, copied);
  return bars;
}

TEST(BarLayout, BarsPiecesTiesTripletsAndRests) {
  // A pickup of half a beat; a note tied over the bar line (a whole note
  // and an eighth); a triplet on the second beat; bars of rest; the last
  // bar filled.
  EXPECT_EQ(
      layout({{'G', 0.5F},
              {'C', 4.5F},
              {'z', 0.5F},
              {'D', 1.0F / 3},
              {'E', 1.0F / 3},
              {'F', 1.0F / 3},
              {'z', 11},
              {'A', 1}},
             {4, 4}, 0.5),
      (std::vector<std::string>{
          "0:48p 67/0/48/48",
          "1:384 60/0/384/384-",
          "2:384 60/0/48/48~ -1/48/48/48 62/96/32/48t1/3 64/128/32/48t2/3 "
          "65/160/32/48t3/3 -1/192/96/96 -1/288/96/96",
          "3:x2",
          "5:384 -1/0/96/96 69/96/96/96 -1/192/192/192h",
      }));
  // 3/8, bars of a dotted quarter (144 units): no room for a triplet of
  // two beats, so each 2/3 beat is rounded (to 21/32, 21/32 and 22/32) and
  // written as tied plain notes.
  EXPECT_EQ(
      layout({{'C', 2.0F / 3}, {'D', 2.0F / 3}, {'E', 2.0F / 3}}, {3, 8}, 0),
      (std::vector<std::string>{
          "1:144 60/0/48/48- 60/48/12/12~- 60/60/3/3~ 62/63/48/48- "
          "62/111/18/18~ 64/129/12/12- 64/141/3/3~-",
          "2:144 64/0/48/48~ -1/48/96/96h"}));
}

// Any lengths, in any meter, with or without a pickup: every bar holds
// its meter, every piece is a value a score shows, and every sounding note
// begins a piece of its own, so that a score never loses a note.
TEST(BarLayout, NoNoteLostAndEveryBarFull) {
  const Meter meters[] = {{2, 4}, {3, 4}, {4, 4},  {2, 2}, {3, 8},
                          {6, 8}, {9, 8}, {12, 8}, {5, 4}, {7, 8}};
  const float lengths[] = {0.001F, 0.02F, 1.0F / 3, 2.0F / 3, 0.333F,
                           0.667F, 0.25F, 0.5F,     0.75F,    1,
                           1.5F,   0.1F,  1.0F / 6, 2.5F,     5};
  std::mt19937 random(35);
  for (const Meter& meter : meters) {
    for (const double pickup : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(std::to_string(meter.beats) + "/" +
                   std::to_string(meter.unit) + " pickup " +
                   std::to_string(pickup));
      TuneBuilder builder(TuneMeaning{});
      uint64_t sounding = 0;
      std::string err;
      for (int i = 0; i < 400; ++i) {
        Note note;
        note.letter = random() % 5 == 0 ? '!' : 'C';  // '!' a rest
        note.delay = lengths[random() % std::size(lengths)];
        if (note.letter == 'C') ++sounding;
        ASSERT_TRUE(builder.add(note, &err)) << err;
      }
      uint64_t starts = 0;
      BarLayout layout(meter, pickup, [&](const Bar& bar) {
        uint64_t filled = 0;
        for (const Piece& piece : bar.pieces) {
          EXPECT_EQ(piece.start, filled);
          filled += piece.length;
          // A plain value is 2^k 128th notes, a dotted one 3 * 2^k.
          EXPECT_EQ(piece.value % kGridUnits, 0u);
          const uint64_t grid = piece.value / kGridUnits;
          const uint64_t plain = grid % 3 == 0 ? grid / 3 : grid;
          EXPECT_EQ(plain & (plain - 1), 0u) << piece.value;
          if (piece.triplet == 0) {
            EXPECT_EQ(piece.length, piece.value);
          }
          if (piece.pitch != kRest && !piece.tied_from) ++starts;
        }
        if (bar.rest_bars == 0) {
          EXPECT_EQ(filled, bar.length);
        }
      });
      for (const TuneNote& note : builder.tune().notes) layout.add(note);
      layout.finish();
      EXPECT_EQ(starts, sounding);
    }
  }
}

}  // namespace
}  // namespace songentry
