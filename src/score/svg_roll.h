// A tune as a piano-roll picture in SVG (SVG 1.1 text), written note by
// note as the notes come, so that memory does not grow with the tune.
//
// The roll reads like a score: it is wrapped into lines (systems) of a few
// bars each, one below the other, the title on top. In each line time runs
// from left to right at the same scale in every line, so that bar lines
// stand above one another; pitch runs from bottom to top, one row per
// semitone from a semitone below the tune's lowest pitch to one above its
// highest, the same rows in every line, each named at the start of the line
// (C4, C#4, ...; flats in a key given with flats), the rows of the black
// keys shaded and each C underlined. Bar lines come from the meter and the
// pickup (a beat is a quarter note; a bar of N/D is 4N/D beats), heavier
// than the lines at each beat of the bar (a quarter note, the bar's 1/D
// note when D is 2 or 8 and over, or a dotted one in 6/8, 9/8, 12/8 ...);
// each bar is numbered above its bar line, the pickup being bar 0, and each
// line starts with its time as minutes and seconds. A pickup stands at the
// end of a bar's room, as a musician writes it. Where bars stand too close
// for each to be numbered, or drawn, every 2nd, 5th, 10th ... is.
//
// Each sounding note is one rounded bar:
//
//   <rect class="note" x=".." y=".." width=".." height=".." rx="..">
//     <title>C4 from 0 to 0.5</title></rect>
//
// (times in beats, or in seconds when the delays are milliseconds) with its
// label written on it where it fits: its pitch name, or its letter as
// songlist shows it. A note that crosses a line's end goes on at the start
// of the next line, as a bar of class "note continued" with the same title.
// Rests are gaps. Bar lines are <line class="bar">, beat lines <line
// class="beat">, the tune's end <line class="end">, each line of the roll a
// <g class="system">.
//
// The picture is as wide as its browser window (width="100%", a viewBox of
// about a thousand units across). A line holds about 16 beats; a tune so
// long or so wide in pitch that its lines would stack beyond kMaxHeight
// units gets more bars to the line (and rows as low as 7 units), so that
// every tune can be drawn at its own size by a renderer that stops at
// 32,767 pixels.
#ifndef SONGENTRY_SVG_ROLL_H_
#define SONGENTRY_SVG_ROLL_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {

// The picture's greatest height, in units of its viewBox (pixels at 100 %).
inline constexpr double kMaxHeight = 32000;
// The sink gets the picture in chunks of about this many bytes (never more
// than this and one line's grid or one note's text).
inline constexpr size_t kSvgChunk = size_t{64} * 1024;

class SvgRoll {
 public:
  // `summary` gives what the header needs (the tune's length, the pitches it
  // sounds, its tempo and unit); its notes are not read. `title` names the
  // song: any bytes, shown as every format shows a title (score.h).
  SvgRoll(const Tune& summary, const ScoreOptions& score,
          const std::string& title, ByteSink sink);

  // The tune's notes, rests included, in order. Returns false with *err as
  // the sink set it when the sink fails; nothing more is then to be added.
  bool add(const TuneNote& note, std::string* err);
  // Ends the picture and hands over the rest of it.
  bool finish(std::string* err);

  // The picture's plan, from the summary and the options.
  struct Layout {
    double bar = 4;   // a bar's length in beats
    double beat = 1;  // the beat lines' spacing in beats
    double lead = 0;  // beats of room before the music, for a pickup
    double line_beats = 16;
    uint64_t lines = 1;
    int low = 60;  // the lowest and highest rows' pitches
    int high = 71;
    double row = 14;  // a row's height
    double pixels_per_beat = 60;
    double line_height = 0;
    double width = 0;
    double height = 0;
  };
  const Layout& layout() const { return layout_; }

 private:
  // Where a line of the roll stands, in beats from the room before a
  // pickup (`first` to `first` + line_beats, the music from `from` to `to`)
  // and in units (`top` to `bottom`, its rows).
  struct Span {
    uint64_t line = 0;
    double first = 0;
    double from = 0;
    double to = 0;
    bool last = false;
    double top = 0;
    double bottom = 0;
  };

  bool flush_if_full(std::string* err);
  bool draw_lines_to(uint64_t line, std::string* err);
  Span span_of(uint64_t line) const;
  double x_of(const Span& span, double beats) const;
  void draw_vertical(const char* kind, double x, const Span& span);
  void draw_horizontal(const char* kind, double y, const Span& span);
  void draw_line(uint64_t line);
  void draw_rows(const Span& span);
  void draw_bar_lines(const Span& span);
  void draw_header(const Tune& summary, const std::string& title);
  void draw_piece(const TuneNote& note, double from, double to, bool continued);
  double plot_top(uint64_t line) const;

  // What the header needs of the tune.
  double end_ = 0;
  double music_end_ = 0;  // end_ after the room before a pickup
  int tempo_ = 60;
  DelayUnit unit_ = DelayUnit::kBeats;
  ScoreOptions score_;
  Layout layout_;
  ByteSink sink_;
  std::string out_;
  uint64_t lines_drawn_ = 0;
  bool flats_ = false;
  // Each pitch's name, spelled once.
  std::array<std::string, kMaxPitch + 1> pitch_names_;
};

}  // namespace songentry

#endif  // SONGENTRY_SVG_ROLL_H_
