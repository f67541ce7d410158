#include "sound/voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace songentry {
namespace {

constexpr double kSineAmplitude = 0.5 * 32767;
constexpr double kSineFadeSeconds = 0.005;

// The plucked voice: each harmonic's share, the peak of their sum, and how
// fast they die away.
constexpr double kShares[] = {1.0, 0.45, 0.25, 0.12, 0.06};
constexpr double kPluckedPeak = 0.42 * 32767;
constexpr double kAttackSeconds = 0.002;
constexpr double kReleaseSeconds = 0.015;
// The fundamental's time to fall by a factor of e at middle C, and the
// bounds it is kept within for very low and very high notes.
constexpr double kMiddleCHertz = 261.6256;
constexpr double kMiddleCDecaySeconds = 0.9;
constexpr double kShortestDecaySeconds = 0.12;
constexpr double kLongestDecaySeconds = 2.5;

double share_sum() {
  double sum = 0;
  for (double share : kShares) sum += share;
  return sum;
}

}  // namespace

std::optional<Voice> voice_named(std::string_view name) {
  if (name == "plucked") return Voice::kPlucked;
  if (name == "sine") return Voice::kSine;
  return std::nullopt;
}

NoteTone::NoteTone(Voice voice, double frequency, int64_t frames, int rate)
    : voice_(voice),
      frames_(frames),
      step_(2 * std::numbers::pi * frequency / static_cast<double>(rate)) {
  const double half = static_cast<double>(frames) / 2.0;
  if (voice == Voice::kSine) {
    attack_ = release_ = std::min(kSineFadeSeconds * rate, half);
    return;
  }
  attack_ = std::min(kAttackSeconds * rate, half);
  release_ = std::min(kReleaseSeconds * rate, half);
  const double decay_seconds =
      std::clamp(kMiddleCDecaySeconds * std::sqrt(kMiddleCHertz / frequency),
                 kShortestDecaySeconds, kLongestDecaySeconds);
  harmonics_ = 0;
  for (int h = 0; h < kHarmonics; ++h) {
    if (frequency * (h + 1) * 2 >= rate) break;
    amplitude_[h] = kPluckedPeak * kShares[h] / share_sum();
    envelope_[h] = 1;
    fall_[h] = std::exp(-(h + 1) / (decay_seconds * rate));
    ++harmonics_;
  }
}

int16_t NoteTone::next() {
  const double at = static_cast<double>(at_++);
  const double position = at + 0.5;
  const double gain =
      std::min({1.0, position / attack_,
                (static_cast<double>(frames_) - position) / release_});
  if (voice_ == Voice::kSine) {
    return static_cast<int16_t>(
        std::lround(kSineAmplitude * gain * std::sin(step_ * at)));
  }
  // sin((h + 1)x) from sin(hx) and sin((h - 1)x), each harmonic exactly in
  // tune with the fundamental.
  const double sine = std::sin(step_ * at);
  const double twice_cosine = 2 * std::cos(step_ * at);
  double below = 0;
  double harmonic = sine;
  double value = 0;
  for (int h = 0; h < harmonics_; ++h) {
    value += amplitude_[h] * envelope_[h] * harmonic;
    envelope_[h] *= fall_[h];
    const double above = twice_cosine * harmonic - below;
    below = harmonic;
    harmonic = above;
  }
  return static_cast<int16_t>(std::lround(gain * value));
}

}  // namespace songentry
