#include "score/bar_layout.h"

#include <algorithm>
#include <cmath>

namespace songentry {
namespace {

// How far a triplet's note may end from its third, in units: half of the
// grid, as far as rounding to the grid would move it.
constexpr double kTripletSlack = kGridUnits / 2.0;
// A triplet's note this close to its third is not counted as rounded: a
// float's third of a beat, summed along the tune.
constexpr double kExactSlack = 1e-3;

}  // namespace

uint64_t grid_units(double beats) {
  return static_cast<uint64_t>(std::llround(beats * kGridPerBeat)) * kGridUnits;
}

uint64_t longest_value(uint64_t units) {
  uint64_t plain = kGridUnits;
  while (plain * 2 <= units && plain * 2 <= kWholeNoteUnits) plain *= 2;
  const uint64_t dotted = plain / 2 * 3;
  return plain >= uint64_t{2} * kGridUnits && dotted <= units ? dotted : plain;
}

bool starts_beam_group(const Meter& meter, uint64_t start) {
  const bool compound =
      meter.unit == 8 && meter.beats % 3 == 0 && meter.beats > 3;
  const uint64_t group = compound ? kUnitsPerBeat * 3 / 2 : kUnitsPerBeat;
  return start % group == 0;
}

BarLayout::BarLayout(const Meter& meter, double pickup, Visit visit)
    : bar_units_(
          static_cast<uint64_t>(kWholeNoteUnits * meter.beats / meter.unit)),
      visit_(std::move(visit)) {
  const uint64_t pickup_units = grid_units(pickup);
  if (pickup_units > 0 && pickup_units < bar_units_) {
    bar_ = Bar{0, pickup_units, true, 0, {}};
  } else {
    bar_ = Bar{1, bar_units_, false, 0, {}};
  }
}

void BarLayout::add(const TuneNote& note) {
  held_.push_back(note);
  place_held(false);
}

uint64_t BarLayout::triplet_span(const TuneNote& note, int place,
                                 uint64_t span) const {
  if ((position_ - bar_start_) % kUnitsPerBeat != 0 ||
      position_ + span > bar_start_ + bar_.length) {
    return 0;
  }
  const double third = static_cast<double>(span) / 3;
  const double end = static_cast<double>(position_) + third * place;
  const double start = end - third;
  return std::abs(note.start * kUnitsPerBeat - start) <= kTripletSlack &&
                 std::abs(note.end * kUnitsPerBeat - end) <= kTripletSlack
             ? span
             : 0;
}

void BarLayout::place_held(bool all) {
  while (!held_.empty()) {
    bool waiting = false;
    bool placed = false;
    for (uint64_t span :
         {uint64_t{kUnitsPerBeat}, uint64_t{2} * kUnitsPerBeat}) {
      size_t fit = 0;
      while (fit < held_.size() && fit < 3 &&
             triplet_span(held_[fit], static_cast<int>(fit) + 1, span) != 0) {
        ++fit;
      }
      const bool sounds = std::any_of(
          held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(fit),
          [](const TuneNote& note) { return note.pitch != kRest; });
      if (fit == 3 && sounds) {
        place_triplet(span);
        placed = true;
        break;
      }
      if (fit == held_.size() && fit < 3) waiting = true;
    }
    if (placed) continue;
    if (waiting && !all) return;
    place(held_.front());
    held_.pop_front();
  }
}

void BarLayout::place_triplet(uint64_t span) {
  const uint64_t third = span / 3;
  for (int in_triplet = 1; in_triplet <= 3; ++in_triplet) {
    const TuneNote note = held_.front();
    held_.pop_front();
    const double exact = (note.end - note.start) * kUnitsPerBeat;
    if (std::abs(exact - static_cast<double>(third)) > kExactSlack) {
      ++rounded_;
    }
    Piece piece{note.pitch, note.letter, position_ - bar_start_, third,
                span / 2};
    piece.triplet = in_triplet;
    put(piece);
  }
}

void BarLayout::place(const TuneNote& note) {
  const uint64_t end = grid_units(note.end);
  const double exact = (note.end - note.start) * kGridPerBeat;
  if (end <= position_) {
    ++rounded_;
    ++dropped_;
    return;
  }
  uint64_t left = end - position_;
  if (static_cast<double>(left) / kGridUnits != exact) ++rounded_;
  const bool sounds = note.pitch != kRest;
  bool first = true;
  while (left > 0) {
    const uint64_t room = bar_start_ + bar_.length - position_;
    const uint64_t value = longest_value(std::min(left, room));
    Piece piece{note.pitch, note.letter, position_ - bar_start_, value, value};
    piece.tied_from = sounds && !first;
    piece.tied_to = sounds && left > value;
    left -= value;
    first = false;
    put(piece);
  }
}

void BarLayout::put(const Piece& piece) {
  bar_.pieces.push_back(piece);
  position_ += piece.length;
  if (position_ == bar_start_ + bar_.length) end_bar();
}

void BarLayout::end_bar() {
  const bool rest_only =
      !bar_.pickup && std::all_of(bar_.pieces.begin(), bar_.pieces.end(),
                                  [](const Piece& piece) {
                                    return piece.pitch == kRest &&
                                           !piece.hidden;
                                  });
  if (rest_only) {
    if (rest_run_ == 0) rest_run_number_ = bar_.number;
    ++rest_run_;
  } else {
    flush_rests();
    visit_(bar_);
    any_bar_ = true;
  }
  bar_start_ += bar_.length;
  bar_.number += 1;
  bar_.length = bar_units_;
  bar_.pickup = false;
  bar_.pieces.clear();
}

void BarLayout::flush_rests() {
  if (rest_run_ == 0) return;
  visit_(Bar{rest_run_number_, bar_units_, false, rest_run_, {}});
  rest_run_ = 0;
  any_bar_ = true;
}

void BarLayout::finish() {
  place_held(true);
  if (!bar_.pieces.empty()) {
    const uint64_t bar_end = bar_start_ + bar_.length;
    while (position_ < bar_end) {
      const uint64_t value = longest_value(bar_end - position_);
      Piece filler{kRest, 0, position_ - bar_start_, value, value};
      filler.hidden = true;
      put(filler);
    }
  }
  flush_rests();
  if (!any_bar_) {
    visit_(Bar{bar_.pickup ? 1 : bar_.number, bar_units_, false, 1, {}});
  }
}

}  // namespace songentry
