// A tune laid out in bars, as a score writes it (ABC and MusicXML share
// it), note by note so that no more than a bar is held.
//
// Times are counted in units of 1/96 beat (a beat is a quarter note).
// Every note's end is snapped to the nearest time a score can show, so that
// snapping never adds up along the tune:
//
//   - a triplet's third (1/3 or 2/3 of a beat, and the thirds of a half
//     beat, 1/6 beat apart) when the end lies within kTripletTolerance of
//     it (1/64 beat: a float's 0.333, or a MIDI tick or two off) and the
//     meter's beats divide in three (beats.h);
//   - otherwise the nearest 1/32 beat (3 units), the shortest length
//     abcm2ps draws; an end on that grid already stays.
//
// A sounding note is never snapped to nothing: it lasts at least 1/32
// beat, what follows it starting that much later. A rest snapped to less
// than that is silence a score need not show, and is left out. The notes
// whose written length differs from their exact one are counted.
//
// Bars are the meter's, after a shorter first bar when there is a pickup.
// A beat (or two beats, for quarter-note triplets) whose notes' ends fall
// on thirds is written as a triplet of them: three notes, or two where one
// lasts two thirds (a swing pair, 2/3 and 1/3 of a beat). A third that
// shares its beat with an end no triplet has is moved to the nearest 1/32
// beat instead. A note is written as pieces, tied, cut where a musician
// shows the beat:
//
//   - at each bar line, and at the edges of a triplet;
//   - a note that starts off the beat ends by the beat's end (but for the
//     syncopated beat from the middle of one in simple meters);
//   - a note longer than a beat starts on a beat and ends on one, or is a
//     dotted beat (a dotted quarter in 4/4);
//   - only a note from the bar's start crosses the middle of a bar of four
//     beats;
//   - a rest lasts at most a beat and ends by the end of its beat; a
//     dotted rest only fills a beat of its own length (6/8's dotted
//     quarter).
//
// Within these the longest plain or dotted value is written. A bar of rest
// only, after the pickup, is counted into a run of whole-bar rests. The
// last bar, when the tune ends inside it, is filled with a rest that is not
// shown, so that every bar holds its meter; a silence at the tune's end
// that would begin a bar of its own and is shorter than a beat is not
// written.
#ifndef SONGENTRY_BAR_LAYOUT_H_
#define SONGENTRY_BAR_LAYOUT_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "score/beats.h"
#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {

inline constexpr int kUnitsPerBeat = 96;
inline constexpr int kGridUnits = 3;  // 1/32 beat
inline constexpr int kWholeNoteUnits = 4 * kUnitsPerBeat;
inline constexpr int kGridPerBeat = kUnitsPerBeat / kGridUnits;
// How far from a triplet's third an end is snapped to it, in units.
inline constexpr double kTripletTolerance = 1.5;  // 1/64 beat

// `beats` (0 or more, and at most a few bars for a pickup) in units,
// rounded to the grid: the lengths a score shows.
uint64_t grid_units(double beats);

struct Piece {
  int pitch;        // a MIDI note number, or kRest
  char letter;      // the song's letter, for its spelling
  uint64_t start;   // units from the start of the bar
  uint64_t length;  // units; a triplet's notes are 2/3 of their value
  // The note value written: a plain or dotted note (3 units a 128th note,
  // 384 a whole note); in a triplet, the value that three make two of.
  uint64_t value;
  bool tied_from = false;  // carries on the piece before, the same note
  bool tied_to = false;    // carried on by the next piece
  // 0, or the piece's place in a triplet: 1 to triplet_notes.
  int triplet = 0;
  int triplet_notes = 0;  // the notes of its triplet: 2 or 3
  bool hidden = false;    // a rest that fills the last bar, not shown
};

struct Bar {
  uint64_t number;  // 0 for the pickup, then 1, 2 ...; a run's first bar
  uint64_t length;  // units
  bool pickup = false;
  // More than 0: this many whole bars of rest, from `number` on, and no
  // pieces.
  uint64_t rest_bars = 0;
  std::vector<Piece> pieces;
  // Where the bar starts in a whole bar of the meter: 0, or for a pickup
  // the whole bar's length less its own. A piece's place among the beats
  // (beats.h) is offset + start.
  uint64_t offset = 0;
};

// The note value of the longest plain or dotted note of at most `units`.
uint64_t longest_value(uint64_t units);

class BarLayout {
 public:
  // Handed each bar once it is laid out. The visitor may swap the bar's
  // pieces for a vector of its own, which the layout empties and fills
  // with the next bar's (keeping its capacity).
  using Visit = std::function<void(Bar&)>;
  BarLayout(const Meter& meter, double pickup, Visit visit);

  // The next note, which starts where the one before it ended.
  void add(const TuneNote& note);
  // Lays out the notes still held and the last bar. A tune without notes
  // is one bar's rest.
  void finish();

  // Notes whose written length differs from their exact one, and which of
  // them were rests too short to show, left out.
  uint64_t snapped() const { return snapped_; }
  uint64_t dropped() const { return dropped_; }
  const Beats& beats() const { return beats_; }

 private:
  // A note's part within the bar being filled, in units from its start.
  struct Span {
    int pitch;
    char letter;
    uint64_t start;
    uint64_t end;
    bool tied_from;
    bool tied_to;
    bool exact;   // the last part of a note written at its exact length
    bool hidden;  // the rest that fills the last bar
  };
  struct Group {
    uint64_t start;  // in the whole bar (offset included)
    uint64_t length;
  };

  uint64_t snap(double beats) const;
  uint64_t next_point(uint64_t after) const;
  bool triplet_point(uint64_t at) const;
  void lay_out_bar();
  void lay_out_triplets();
  void find_groups();
  void mark_endings();
  void group_thirds();
  void move_lone_thirds();
  Piece& put_piece(const Span& span, uint64_t at, uint64_t length,
                   uint64_t value);
  void write_binary(const Span& span, uint64_t from, uint64_t to);
  bool fits(uint64_t at, uint64_t value, bool rest) const;
  void make_fitting();
  static uint64_t binary_length(unsigned fitting, uint64_t left);
  void end_bar();
  void flush_rests();

  Beats beats_;
  uint64_t bar_units_;
  uint64_t offset_;           // the pickup's place in a whole bar, or 0
  double offset_sixths_ = 0;  // offset_ in sixths of a beat, for snap()
  Visit visit_;
  uint64_t position_ = 0;  // units written, from the start of the tune
  Bar bar_;
  uint64_t bar_start_ = 0;
  std::vector<Span> spans_;
  bool any_third_ = false;  // a span of the bar ends on a triplet's third
  std::vector<Group> groups_;
  std::vector<uint8_t> endings_;  // find_groups()'s, by beat
  // make_fitting()'s, by place in the whole bar, for a note and a rest.
  std::vector<uint16_t> fitting_;
  uint64_t rest_run_ = 0;
  uint64_t rest_run_number_ = 0;
  bool any_bar_ = false;
  uint64_t snapped_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_BAR_LAYOUT_H_
