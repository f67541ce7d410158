// A tune laid out in bars, as a score writes it (ABC and MusicXML share
// it), note by note so that no more than a bar is held.
//
// Times are counted in units of 1/96 beat (a beat is a quarter note). Every
// note's end is rounded to the nearest 1/32 beat (3 units), the shortest
// length abcm2ps draws, so that rounding never adds up along the tune; a
// note that rounds to nothing is left out. Three notes that fill one or two
// beats from a beat of the bar in equal thirds (each end within half of
// 1/32 beat of its third) are a triplet, kept exact: 32 or 64 units each.
//
// Bars are the meter's, after a shorter first bar when there is a pickup.
// A note is written as pieces: at each bar line it is cut, and a length no
// plain or dotted note has is written as the longest that fits, tied to
// the rest. A bar of rest only, after the pickup, is counted into a run of
// whole-bar rests. The last bar, when the tune ends inside it, is filled
// with a rest that is not shown, so that every bar holds its meter.
#ifndef SONGENTRY_BAR_LAYOUT_H_
#define SONGENTRY_BAR_LAYOUT_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {

inline constexpr int kUnitsPerBeat = 96;
inline constexpr int kGridUnits = 3;  // 1/32 beat
inline constexpr int kWholeNoteUnits = 4 * kUnitsPerBeat;
inline constexpr int kGridPerBeat = kUnitsPerBeat / kGridUnits;

// `beats` (0 or more, and at most a few bars for a pickup) in units,
// rounded to the grid: the lengths a score shows.
uint64_t grid_units(double beats);

struct Piece {
  int pitch;        // a MIDI note number, or kRest
  char letter;      // the song's letter, for its spelling
  uint64_t start;   // units from the start of the bar
  uint64_t length;  // units; a triplet's notes are a third of its span
  // The note value written: a plain or dotted note (3 units a 128th note,
  // 384 a whole note); in a triplet, the value that three make two of.
  uint64_t value;
  bool tied_from = false;  // carries on the piece before, the same note
  bool tied_to = false;    // carried on by the next piece
  int triplet = 0;         // 0, or the piece's place in a triplet: 1 to 3
  bool hidden = false;     // a rest that fills the last bar, not shown
};

struct Bar {
  uint64_t number;  // 0 for the pickup, then 1, 2 ...; a run's first bar
  uint64_t length;  // units
  bool pickup = false;
  // More than 0: this many whole bars of rest, from `number` on, and no
  // pieces.
  uint64_t rest_bars = 0;
  std::vector<Piece> pieces;
};

// The note value of the longest plain or dotted note of at most `units`.
uint64_t longest_value(uint64_t units);

// Whether a piece that starts `start` units into a bar of `meter` begins a
// group of beamed notes: the notes of one beat (a dotted quarter in 6/8,
// 9/8 and 12/8) are beamed together, in every format that beams.
bool starts_beam_group(const Meter& meter, uint64_t start);

class BarLayout {
 public:
  using Visit = std::function<void(const Bar&)>;
  BarLayout(const Meter& meter, double pickup, Visit visit);

  // The next note, which starts where the one before it ended.
  void add(const TuneNote& note);
  // Lays out the notes still held and the last bar. A tune without notes
  // is one bar's rest.
  void finish();

  // Notes whose length was rounded, and which of them were rounded to
  // nothing and left out.
  uint64_t rounded() const { return rounded_; }
  uint64_t dropped() const { return dropped_; }

 private:
  // Places the held notes, waiting for the next when they could begin a
  // triplet, unless `all`.
  void place_held(bool all);
  // The span (1 or 2 beats, in units) of a triplet that `note` could begin
  // at the present position, or 0.
  uint64_t triplet_span(const TuneNote& note, int place, uint64_t span) const;
  void place_triplet(uint64_t span);
  void place(const TuneNote& note);
  void put(const Piece& piece);
  void end_bar();
  void flush_rests();

  uint64_t bar_units_;
  Visit visit_;
  std::deque<TuneNote> held_;
  uint64_t position_ = 0;  // units written, from the start of the tune
  Bar bar_;
  uint64_t bar_start_ = 0;
  uint64_t rest_run_ = 0;
  uint64_t rest_run_number_ = 0;
  bool any_bar_ = false;
  uint64_t rounded_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_BAR_LAYOUT_H_
