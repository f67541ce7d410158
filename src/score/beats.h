// The beats of a meter as a musician counts them, which a score's notes,
// rests, ties and beams show. Positions are in units of 1/96 quarter note
// (bar_layout.h), counted from the start of a whole bar (a pickup is the
// end of one).
//
//   2/4 3/4 4/4 5/4    quarter-note beats (96 units)
//   2/2 3/2            half-note beats (192)
//   3/8 6/8 9/8 12/8   dotted-quarter beats (144): 3/8 is one beat a bar
//   5/8 7/8 ...        eighths in twos, the last group a three: 7/8 is
//                      2+2+3, 5/8 2+3
//
// A bar of four equal beats (4/4, 12/8, 4/2) also shows its middle: only a
// note from the bar's start crosses it. The notes of one beat are beamed
// together, and a beat of 96 or 192 units may be divided in three
// (triplets); a dotted beat is divided in three by itself.
#ifndef SONGENTRY_BEATS_H_
#define SONGENTRY_BEATS_H_

#include <cstdint>
#include <vector>

#include "score/score_options.h"

namespace songentry {

struct Beat {
  uint64_t start;   // units from the bar's start
  uint64_t length;  // units
  uint64_t index;   // 0 for the bar's first beat
};

class Beats {
 public:
  explicit Beats(const Meter& meter);

  uint64_t bar() const { return bar_; }
  // The beat that holds `at` (0 <= at < bar()).
  Beat beat_at(uint64_t at) const {
    return beats_[at < index_.size() ? index_[at] : beats_.size() - 1];
  }
  // Where the beat that holds `at` ends.
  uint64_t beat_end(uint64_t at) const {
    return at < end_.size() ? end_[at] : bar_;
  }
  bool on_beat(uint64_t at) const {
    return at == bar_ || beat_at(at).start == at;
  }
  // The bar's middle, or 0 when it shows none.
  uint64_t middle() const { return middle_; }
  // Beats of three eighths (6/8), whose notes divide without triplets.
  bool compound() const { return compound_; }
  // Whether every beat may hold triplets (simple meters of quarter or half
  // beats).
  bool triplets() const { return triplets_; }
  // The beam group of the note that starts at `at`: the index of its beat.
  // The notes of one group shorter than a quarter are beamed together; a
  // note of another group starts a new beam. ABC writes a blank between
  // groups; MusicXML's <beam> elements follow the same groups.
  uint64_t beam_group(uint64_t at) const {
    return at < index_.size() ? index_[at] : beats_.size() - 1;
  }

 private:
  uint64_t bar_;
  std::vector<Beat> beats_;
  // The index of the beat of each unit of the bar, looked up for each note.
  std::vector<uint8_t> index_;
  std::vector<uint16_t> end_;  // the end of each unit's beat
  uint64_t middle_ = 0;
  bool compound_ = false;
  bool triplets_ = false;
};

// A tempo as a score marks it: in the meter's beats, dotted quarters in
// 3/8, 6/8, 9/8 and 12/8 (40 a minute for 60 quarters), when that is a
// whole number; otherwise in quarters.
struct TempoMark {
  bool dotted;  // the beat is a dotted quarter
  int per_minute;
};
TempoMark tempo_mark(int quarters_per_minute, const Beats& beats);

}  // namespace songentry

#endif  // SONGENTRY_BEATS_H_
