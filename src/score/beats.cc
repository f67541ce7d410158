#include "score/beats.h"

#include <algorithm>

namespace songentry {
namespace {

constexpr uint64_t kWholeUnits = 384;
constexpr uint64_t kQuarterUnits = 96;

}  // namespace

Beats::Beats(const Meter& meter)
    : bar_(kWholeUnits * static_cast<uint64_t>(meter.beats) /
           static_cast<uint64_t>(meter.unit)) {
  const uint64_t count = static_cast<uint64_t>(meter.beats);
  const uint64_t unit = kWholeUnits / static_cast<uint64_t>(meter.unit);
  std::vector<uint64_t> lengths;
  if (meter.unit <= 4) {
    lengths.assign(count, unit);
  } else if (count % 3 == 0) {
    compound_ = true;
    lengths.assign(count / 3, unit * 3);
  } else {
    // Twos, and a three last when the count is odd.
    lengths.assign(count / 2, unit * 2);
    if (count % 2 == 1) {
      if (lengths.empty()) {
        lengths.push_back(unit);
      } else {
        lengths.back() += unit;
      }
    }
  }
  uint64_t start = 0;
  for (uint64_t length : lengths) {
    beats_.push_back(Beat{start, length, beats_.size()});
    start += length;
  }
  index_.reserve(bar_);
  end_.reserve(bar_);
  for (const Beat& beat : beats_) {
    index_.insert(index_.end(), beat.length, static_cast<uint8_t>(beat.index));
    end_.insert(end_.end(), beat.length,
                static_cast<uint16_t>(beat.start + beat.length));
  }
  if (beats_.size() == 4) middle_ = bar_ / 2;
  triplets_ = std::all_of(lengths.begin(), lengths.end(), [](uint64_t length) {
    return length % kQuarterUnits == 0;
  });
}

TempoMark tempo_mark(int quarters_per_minute, const Beats& beats) {
  if (beats.compound() && quarters_per_minute * 2 % 3 == 0) {
    return TempoMark{true, quarters_per_minute * 2 / 3};
  }
  return TempoMark{false, quarters_per_minute};
}

}  // namespace songentry
