// The piano roll's plan and its writing in chunks, in memory; what the
// picture shows is checked on the built program, through an XML parser and
// rsvg-convert (songexport_test.cc).
#include "score/svg_roll.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tune_fixture.h"

namespace songentry {
namespace {

Tune summary_of(double end, int low, int high) {
  Tune tune;
  tune.end = end;
  tune.note_count = 2;
  tune.pitch_counts[low] = 1;
  tune.pitch_counts[high] = 1;
  return tune;
}

SvgRoll::Layout layout_of(const Tune& tune, const ScoreOptions& score) {
  SvgRoll roll(
      tune, score, "t",
      [](std::string_view /*text*/, std::string* /*err*/) { return true; });
  return roll.layout();
}

TEST(SvgRollLayout, BarsBeatsAndLinesFollowTheMeter) {
  struct Case {
    int beats;
    int unit;
    double pickup;
    double bar;
    double beat;
    double lead;
    double line_beats;
  };
  const Case cases[] = {
      {4, 4, 0, 4, 1, 0, 16},  // four bars a line
      {3, 4, 1, 3, 1, 2, 15},  // the pickup at the end of a bar's room
      {2, 4, 0, 2, 1, 0, 16},       {2, 2, 0, 4, 2, 0, 16},
      {6, 8, 0.5, 3, 1.5, 2.5, 15},  // counted in dotted quarters
      {12, 8, 0, 6, 1.5, 0, 18},    {3, 8, 0, 1.5, 0.5, 0, 16.5},
      {5, 8, 0, 2.5, 0.5, 0, 15},   {7, 4, 0, 7, 1, 0, 14},
      {32, 1, 0, 128, 4, 0, 16},  // a bar over eight lines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.beats) + "/" + std::to_string(c.unit));
    ScoreOptions score;
    score.meter = {c.beats, c.unit};
    score.pickup = c.pickup;
    const SvgRoll::Layout layout = layout_of(summary_of(40, 60, 72), score);
    EXPECT_EQ(layout.bar, c.bar);
    EXPECT_EQ(layout.beat, c.beat);
    EXPECT_EQ(layout.lead, c.lead);
    EXPECT_EQ(layout.line_beats, c.line_beats);
    EXPECT_EQ(layout.pixels_per_beat * layout.line_beats, 960);
  }
}

// Whatever the tune's length and range, the picture fits a renderer that
// stops at 32,767 pixels, in whole bars to the line.
TEST(SvgRollLayout, EveryTuneFitsTheHeight) {
  struct Case {
    double end;
    int low;
    int high;
    uint64_t lines;  // 0: as many as fit
    double row;
  };
  const Case cases[] = {
      {0, 60, 60, 1, 14},
      {12, 60, 72, 1, 14},
      {48, 60, 71, 3, 14},
      {1800, 60, 83, 0, 14},
      {1800, 0, 127, 0, 7},
      {kMaxTuneBeats, 0, 127, 0, 7},
      {kMaxTuneBeats, 60, 61, 0, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.end) + " beats, pitches " +
                 std::to_string(c.low) + " to " + std::to_string(c.high));
    const SvgRoll::Layout layout =
        layout_of(summary_of(c.end, c.low, c.high), ScoreOptions{});
    EXPECT_LE(layout.height, kMaxHeight);
    EXPECT_LE(layout.width, kMaxHeight);
    EXPECT_EQ(layout.row, c.row);
    if (c.lines != 0) {
      EXPECT_EQ(layout.lines, c.lines);
    }
    EXPECT_GE(static_cast<double>(layout.lines) * layout.line_beats, c.end);
    const double bars = layout.line_beats / layout.bar;
    EXPECT_EQ(bars, static_cast<double>(static_cast<uint64_t>(bars)));
    // Lines as long as need be, no longer: one bar fewer to the line
    // would be too high.
    if (layout.line_beats > 16) {
      const double margins = layout.height - static_cast<double>(layout.lines) *
                                                 layout.line_height;
      const double fewer = layout.line_beats - layout.bar;
      EXPECT_GT(margins + std::ceil(c.end / fewer) * layout.line_height,
                kMaxHeight);
    }
  }
}

Song scale_song(int notes) {
  Song song;
  for (int i = 0; i < notes; ++i) {
    song.push_back({"CDEFGABcdefgabx"[i % 15], i % 7 == 3 ? 0.25F : 0.75F});
  }
  return song;
}

// Memory stays flat: the sink never gets much more than a chunk at once,
// and gets all of the picture.
TEST(SvgRoll, WritesInBoundedChunks) {
  const Tune tune = make_tune(scale_song(40000));
  std::string joined;
  size_t largest = 0;
  int chunks = 0;
  SvgRoll roll(tune, ScoreOptions{}, "Scales",
               [&](std::string_view text, std::string* /*err*/) {
                 joined.append(text);
                 largest = std::max(largest, text.size());
                 ++chunks;
                 return true;
               });
  std::string err;
  for (const TuneNote& note : tune.notes) ASSERT_TRUE(roll.add(note, &err));
  ASSERT_TRUE(roll.finish(&err));
  EXPECT_GT(chunks, 40);
  EXPECT_LE(largest, kSvgChunk + 8192);
  EXPECT_EQ(joined.rfind("<?xml", 0), 0u);
  EXPECT_EQ(joined.substr(joined.size() - 7), "</svg>\n");
  size_t bars = 0;
  for (size_t at = 0;
       (at = joined.find("<rect class=\"note\"", at)) != std::string::npos;
       ++at) {
    ++bars;
  }
  EXPECT_EQ(bars, 40000u - 40000u / 15);  // one in 15 is a rest
}

TEST(SvgRoll, AFailingSinkStopsTheWriting) {
  const Tune tune = make_tune(scale_song(40000));
  int calls = 0;
  SvgRoll roll(tune, ScoreOptions{}, "t",
               [&](std::string_view /*text*/, std::string* err) {
                 *err = "cannot write out.svg: No space left on device";
                 return ++calls < 2;
               });
  std::string err;
  size_t added = 0;
  while (added < tune.notes.size() && roll.add(tune.notes[added], &err)) {
    ++added;
  }
  EXPECT_LT(added, tune.notes.size());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(err, "cannot write out.svg: No space left on device");
}

// The title is any bytes: UTF-8 shown, other bytes as _ as in every format
// (score.h), XML's own characters as entities, so the picture is always
// well formed.
TEST(SvgRoll, TitleOfAnyBytes) {
  const struct {
    std::string title;
    std::string shown;
  } cases[] = {
      {"Fr\xC3\xA8re Jacques", "Fr\xC3\xA8re Jacques"},
      {"a<b&c>\"d\"", "a&lt;b&amp;c&gt;&quot;d&quot;"},
      {"bad\xE8 \xC0\xAF end", "bad_ __ end"},  // stray, overlong
      {"line\nend\x7F", "line_end_"},
      {"\xED\xA0\x80", "___"},  // a surrogate
  };
  for (const auto& c : cases) {
    std::string picture;
    SvgRoll roll(Tune{}, ScoreOptions{}, c.title,
                 [&picture](std::string_view text, std::string* /*err*/) {
                   picture.append(text);
                   return true;
                 });
    std::string err;
    ASSERT_TRUE(roll.finish(&err));
    EXPECT_NE(picture.find("<title>" + c.shown + "</title>"), std::string::npos)
        << c.shown;
  }
}

}  // namespace
}  // namespace songentry
