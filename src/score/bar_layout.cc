#include "score/bar_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace songentry {
namespace {

// A note whose written length is this close to its exact one, in units,
// is not counted as snapped: a float's third of a beat, summed along the
// tune.
constexpr double kExactSlack = 1e-3;
// The thirds of a beat and of its halves, 1/6 beat apart, less the half
// beat: where only a triplet's notes end.
constexpr uint64_t kSixthUnits = kUnitsPerBeat / 6;
constexpr uint64_t kHalfBeatUnits = kUnitsPerBeat / 2;

bool dotted(uint64_t value) {
  const uint64_t plain = value / kGridUnits;
  return (plain & (plain - 1)) != 0;
}

// The plain and dotted note values, longest first: a dotted whole note
// down to a 128th.
constexpr uint64_t kValues[] = {576, 384, 288, 192, 144, 96, 72, 48,
                                36,  24,  18,  12,  9,   6,  3};
constexpr uint64_t kLongestValue = 576;

// By units (0 to kLongestValue): the bits of the kValues of at most that
// many units.
constexpr auto kAtMost = [] {
  std::array<uint16_t, kLongestValue + 1> table{};
  for (uint64_t units = 0; units <= kLongestValue; ++units) {
    for (size_t i = 0; i < std::size(kValues); ++i) {
      if (kValues[i] <= units) {
        table[units] = static_cast<uint16_t>(table[units] | (1U << i));
      }
    }
  }
  return table;
}();

// The nearest whole number to `x` (0 or more), half up: a cast, where
// llround() would be a call for each note.
uint64_t nearest(double x) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): x is never negative.
  return static_cast<uint64_t>(static_cast<int64_t>(x + 0.5));
}

}  // namespace

uint64_t grid_units(double beats) {
  return static_cast<uint64_t>(std::llround(beats * kGridPerBeat)) * kGridUnits;
}

uint64_t longest_value(uint64_t units) {
  for (uint64_t value : kValues) {
    if (value <= units) return value;
  }
  return kGridUnits;
}

BarLayout::BarLayout(const Meter& meter, double pickup, Visit visit)
    : beats_(meter),
      bar_units_(beats_.bar()),
      offset_(0),
      visit_(std::move(visit)) {
  const uint64_t pickup_units = grid_units(pickup);
  if (pickup_units > 0 && pickup_units < bar_units_) {
    offset_ = bar_units_ - pickup_units;
    bar_ = Bar{0, pickup_units, true, 0, {}, offset_};
  } else {
    bar_ = Bar{1, bar_units_, false, 0, {}, 0};
  }
  offset_sixths_ = static_cast<double>(offset_) / kSixthUnits;
  make_fitting();
}

bool BarLayout::triplet_point(uint64_t at) const {
  const uint64_t in_bar = at + offset_;
  return beats_.triplets() && in_bar % kSixthUnits == 0 &&
         in_bar % kHalfBeatUnits != 0;
}

// `beats` from the tune's start (0 or more), snapped, in units. Worked
// out without a branch: whether an end lies on the grid is as good as
// random in a tune with thirds, and a branch on it guessed wrong costs
// more than the sums.
uint64_t BarLayout::snap(double beats) const {
  const uint64_t grid = nearest(beats * kGridPerBeat);
  const uint64_t binary = grid * kGridUnits;
  // An end on the grid already is what a score shows.
  const bool on_grid = static_cast<double>(grid) == beats * kGridPerBeat;
  // The nearest sixth of a beat, in the whole bar; the tolerance is far
  // less than a sixth.
  const double sixths = beats * 6 + offset_sixths_;
  const uint64_t point = nearest(sixths) * kSixthUnits;
  const bool near = std::abs(sixths * kSixthUnits -
                             static_cast<double>(point)) <= kTripletTolerance;
  // As bits, so that every test is made.
  const unsigned third = static_cast<unsigned>(beats_.triplets()) &
                         static_cast<unsigned>(!on_grid) &
                         static_cast<unsigned>(point % kHalfBeatUnits != 0) &
                         static_cast<unsigned>(point >= offset_) &
                         static_cast<unsigned>(near);
  return third != 0 ? point - offset_ : binary;
}

uint64_t BarLayout::next_point(uint64_t after) const {
  uint64_t next = (after / kGridUnits + 1) * kGridUnits;
  if (beats_.triplets()) {
    uint64_t point = ((after + offset_) / kSixthUnits + 1) * kSixthUnits;
    if (point % kHalfBeatUnits == 0) point += kSixthUnits;
    next = std::min(next, point - offset_);
  }
  return next;
}

void BarLayout::add(const TuneNote& note) {
  const bool sounds = note.pitch != kRest;
  uint64_t end = snap(note.end);
  if (end < position_ + kGridUnits) {
    if (!sounds) {
      ++snapped_;
      ++dropped_;
      return;
    }
    end = next_point(position_ + kGridUnits - 1);
  }
  const double exact_length = (note.end - note.start) * kUnitsPerBeat;
  const bool exact = std::abs(static_cast<double>(end - position_) -
                              exact_length) <= kExactSlack;
  if (!exact) ++snapped_;
  bool first = true;
  while (position_ < end) {
    const uint64_t bar_end = bar_start_ + bar_.length;
    const uint64_t part_end = std::min(end, bar_end);
    any_third_ = any_third_ || triplet_point(part_end);
    // Made in place, as pieces are (put_piece).
    Span& span = spans_.emplace_back();
    span.pitch = note.pitch;
    span.letter = note.letter;
    span.start = position_ - bar_start_;
    span.end = part_end - bar_start_;
    span.tied_from = sounds && !first;
    span.tied_to = sounds && part_end < end;
    span.exact = exact && part_end == end;
    span.hidden = false;
    first = false;
    position_ = part_end;
    if (position_ == bar_end) lay_out_bar();
  }
}

// The triplets of the bar: two beats whose ends fall only on their thirds,
// then one beat, then half a beat. An end left on a third outside them
// moves to the nearest 1/32 beat.
void BarLayout::find_groups() {
  groups_.clear();
  if (!any_third_ || spans_.size() < 2) return;
  mark_endings();
  group_thirds();
  move_lone_thirds();
}

// Where in its beat each end lies, a bit for each beat: at its start, at
// each sixth, or elsewhere in its first or its second half.
enum : uint8_t {
  kAtStart = 1,
  kAt16 = 2,
  kAt32 = 4,
  kAt48 = 8,
  kAt64 = 16,
  kAt80 = 32,
  kFirstHalf = 64,
  kSecondHalf = 128,
};

// The ends inside the bar (spans_[i].end for i < n - 1), by beat of the
// whole bar.
void BarLayout::mark_endings() {
  endings_.assign(bar_units_ / kUnitsPerBeat, 0);
  for (size_t i = 0; i + 1 < spans_.size(); ++i) {
    const uint64_t at = spans_[i].end + bar_.offset;
    const uint64_t in_beat = at % kUnitsPerBeat;
    uint8_t bit = in_beat < kHalfBeatUnits ? kFirstHalf : kSecondHalf;
    if (in_beat % kSixthUnits == 0) {
      bit = static_cast<uint8_t>(kAtStart << (in_beat / kSixthUnits));
    }
    endings_[at / kUnitsPerBeat] |= bit;
  }
}

void BarLayout::group_thirds() {
  constexpr uint8_t kInside = static_cast<uint8_t>(~kAtStart);
  constexpr uint64_t kBeat = kUnitsPerBeat;
  const uint64_t last = bar_.offset + bar_.length;
  for (uint64_t beat = (bar_.offset + kBeat - 1) / kBeat;
       (beat + 1) * kBeat <= last; ++beat) {
    const uint8_t here = endings_[beat] & kInside;
    const uint64_t start = beat * kBeat;
    // Thirds of two beats: 64 units into the first, 32 into the second.
    const uint8_t next = (beat + 2) * kBeat <= last ? endings_[beat + 1] : 0xFF;
    if ((here | next) != 0 && (here & ~kAt64) == 0 && (next & ~kAt32) == 0) {
      groups_.push_back(Group{start, 2 * kBeat});
      ++beat;
    } else if (here != 0 && (here & ~(kAt32 | kAt64)) == 0) {
      groups_.push_back(Group{start, kBeat});
    } else {
      const uint8_t first_half = here & (kAt16 | kAt32 | kFirstHalf);
      if (first_half != 0 && (first_half & kFirstHalf) == 0) {
        groups_.push_back(Group{start, kHalfBeatUnits});
      }
      const uint8_t second_half = here & (kAt64 | kAt80 | kSecondHalf);
      if (second_half != 0 && (second_half & kSecondHalf) == 0) {
        groups_.push_back(Group{start + kHalfBeatUnits, kHalfBeatUnits});
      }
    }
  }
}

// An end on a third outside every triplet moves to the nearest 1/32 beat.
void BarLayout::move_lone_thirds() {
  size_t group = 0;
  for (size_t i = 0; i + 1 < spans_.size(); ++i) {
    const uint64_t at = spans_[i].end + bar_.offset;
    while (group < groups_.size() &&
           groups_[group].start + groups_[group].length <= at) {
      ++group;
    }
    const bool inside = group < groups_.size() && groups_[group].start < at;
    if (inside || !triplet_point(spans_[i].end + bar_start_)) continue;
    // A third is one unit from the grid: 16 and 64 above it, 32 and 80
    // below.
    const uint64_t moved =
        at % kGridUnits == 1 ? spans_[i].end - 1 : spans_[i].end + 1;
    spans_[i].end = moved;
    spans_[i + 1].start = moved;
    if (spans_[i].exact) {
      spans_[i].exact = false;
      ++snapped_;
    }
  }
}

// Whether a piece of note value `value` may start at `at` in the whole
// bar: the rules above the class (bar_layout.h), for a rest or a note.
bool BarLayout::fits(uint64_t at, uint64_t value, bool rest) const {
  const Beat beat = beats_.beat_at(at);
  const uint64_t beat_end = beat.start + beat.length;
  const bool on_beat = at == beat.start;
  const uint64_t middle = beats_.middle();
  const uint64_t end = at + value;
  bool fits = false;
  if (rest) {
    fits = end <= beat_end &&
           (!dotted(value) || (on_beat && value == beat.length));
  } else if (!on_beat) {
    // Off the beat: within it, or the syncopated beat from its middle.
    fits = end <= beat_end || (beats_.triplets() && value == beat.length &&
                               at == beat.start + beat.length / 2);
  } else if (value > beat.length) {
    fits = beats_.on_beat(end) ||
           (beats_.triplets() && value == beat.length * 3 / 2);
  } else {
    fits = true;
  }
  return fits && !(middle != 0 && at < middle && end > middle && at != 0);
}

// The values that fit at each place of the bar, as bits of kValues, worked
// out once: binary_length() is asked for every piece.
void BarLayout::make_fitting() {
  fitting_.resize(size_t{2} * bar_units_);
  for (uint64_t at = 0; at < bar_units_; ++at) {
    for (int rest = 0; rest < 2; ++rest) {
      uint16_t bits = 0;
      for (size_t i = 0; i < std::size(kValues); ++i) {
        if (fits(at, kValues[i], rest != 0)) {
          bits = static_cast<uint16_t>(bits | (1U << i));
        }
      }
      fitting_[at * 2 + static_cast<uint64_t>(rest)] = bits;
    }
  }
}

// The longest value of at most `left` units of those `fitting` (bits of
// kValues, fitting_'s) has, or the shortest when it has none.
uint64_t BarLayout::binary_length(unsigned fitting, uint64_t left) {
  const unsigned bits = fitting & kAtMost[std::min(left, kLongestValue)];
  return bits == 0 ? kGridUnits : kValues[std::countr_zero(bits)];
}

// Made in place: a piece built aside and copied in stalls the copy on its
// own stores.
Piece& BarLayout::put_piece(const Span& span, uint64_t at, uint64_t length,
                            uint64_t value) {
  const bool sounds = span.pitch != kRest;
  Piece& piece = bar_.pieces.emplace_back();
  piece.pitch = span.pitch;
  piece.letter = span.letter;
  piece.start = at;
  piece.length = length;
  piece.value = value;
  piece.tied_from = sounds && (span.tied_from || at > span.start);
  piece.tied_to = sounds && (span.tied_to || at + length < span.end);
  piece.hidden = span.hidden;
  return piece;
}

void BarLayout::write_binary(const Span& span, uint64_t from, uint64_t to) {
  // The fits of a note or of a rest, by place in the bar, in a local that
  // the stores of the pieces cannot change.
  const uint16_t* fitting =
      fitting_.data() + bar_.offset * 2 + (span.pitch == kRest ? 1 : 0);
  const bool hidden = span.hidden;
  uint64_t at = from;
  while (at < to) {
    // The filler is not shown: its longest values will do.
    const uint64_t value = hidden ? longest_value(to - at)
                                  : binary_length(fitting[at * 2], to - at);
    put_piece(span, at, value, value);
    at += value;
  }
}

void BarLayout::lay_out_bar() {
  find_groups();
  bar_.pieces.clear();
  if (groups_.empty()) {
    // No triplet: each span in plain and dotted values.
    for (const Span& span : spans_) write_binary(span, span.start, span.end);
  } else {
    lay_out_triplets();
  }
  spans_.clear();
  any_third_ = false;
  end_bar();
}

void BarLayout::lay_out_triplets() {
  const uint64_t offset = bar_.offset;
  const Group* group = groups_.data();
  const Group* const groups_end = group + groups_.size();
  int place = 0;
  size_t group_first = 0;  // the first piece of the triplet being written
  const auto close_triplet = [&] {
    for (size_t i = group_first; i < bar_.pieces.size(); ++i) {
      bar_.pieces[i].triplet_notes = place;
    }
    place = 0;
  };
  for (const Span& span : spans_) {
    uint64_t at = span.start;
    const uint64_t span_end = span.end;
    while (at < span_end) {
      const uint64_t in_bar = at + offset;
      while (group != groups_end && group->start + group->length <= in_bar) {
        ++group;
        if (place != 0) close_triplet();
      }
      if (group != groups_end && group->start <= in_bar) {
        const uint64_t to =
            std::min(span_end, group->start + group->length - offset);
        const uint64_t length = to - at;
        if (place == 0) group_first = bar_.pieces.size();
        put_piece(span, at, length, length * 3 / 2).triplet = ++place;
        at = to;
        continue;
      }
      const uint64_t to = group != groups_end
                              ? std::min(span_end, group->start - offset)
                              : span_end;
      write_binary(span, at, to);
      at = to;
    }
  }
  if (place != 0) close_triplet();
}

void BarLayout::end_bar() {
  const bool rest_only =
      !bar_.pickup && std::all_of(bar_.pieces.begin(), bar_.pieces.end(),
                                  [](const Piece& piece) {
                                    return piece.pitch == kRest &&
                                           !piece.hidden;
                                  });
  const uint64_t number = bar_.number;
  bar_start_ += bar_.length;
  if (rest_only) {
    if (rest_run_ == 0) rest_run_number_ = number;
    ++rest_run_;
  } else {
    flush_rests();
    visit_(bar_);
    any_bar_ = true;
  }
  bar_.number = number + 1;
  bar_.length = bar_units_;
  bar_.pickup = false;
  bar_.offset = 0;
  bar_.pieces.clear();
}

void BarLayout::flush_rests() {
  if (rest_run_ == 0) return;
  Bar rests{rest_run_number_, bar_units_, false, rest_run_, {}, 0};
  visit_(rests);
  rest_run_ = 0;
  any_bar_ = true;
}

void BarLayout::finish() {
  const bool silent =
      std::all_of(spans_.begin(), spans_.end(),
                  [](const Span& span) { return span.pitch == kRest; });
  const bool after_bars = any_bar_ || rest_run_ > 0;
  if (!spans_.empty() && silent && after_bars &&
      position_ - bar_start_ < beats_.beat_at(bar_.offset).length) {
    // A short silence after the last bar line: nothing to show.
    if (spans_.back().exact) ++snapped_;
    ++dropped_;
    spans_.clear();
  }
  if (!spans_.empty()) {
    const uint64_t bar_end = bar_start_ + bar_.length;
    if (position_ < bar_end) {
      spans_.push_back(Span{kRest, 0, position_ - bar_start_,
                            bar_end - bar_start_, false, false, true, true});
      position_ = bar_end;
    }
    lay_out_bar();
  }
  flush_rests();
  if (!any_bar_) {
    Bar rests{bar_.pickup ? 1 : bar_.number, bar_units_, false, 1, {}, 0};
    visit_(rests);
  }
}

}  // namespace songentry
