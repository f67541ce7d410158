// The sound of one note: the voice a tune is played in.
//
// kPlucked, the default, is a plucked string or a piano struck softly: the
// fundamental and four harmonics above it (those below half the rate), each
// dying away on its own, the higher ones sooner and every one sooner for a
// higher note; a 2 ms attack so that each note starts clearly, even after
// another of the same pitch, and a 15 ms release at its end (half the note
// when it is shorter), so that no note ends in a click and the next one
// rises from silence, which onset detectors (and ears) take as its start.
// Its peak stays below half of full scale: a tune of such notes at 60 to
// 120 beats a minute sits near -18 dBFS RMS, as recordings of instruments
// do, and never clips.
//
// kSine is a pure tone at half of full scale, faded in and out over 5 ms:
// a test tone, for measuring the tune's pitches and times.
//
// Both start at phase 0 at the note's first sample and hold the note's
// frequency exactly, so its fundamental is where the pitch says.
#ifndef SONGENTRY_VOICE_H_
#define SONGENTRY_VOICE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace songentry {

enum class Voice { kPlucked, kSine };

// "plucked" or "sine", as --voice names them.
std::optional<Voice> voice_named(std::string_view name);

// Renders the samples of one note of `frequency` hertz lasting `frames`
// samples at `rate` samples per second, one at a time.
class NoteTone {
 public:
  NoteTone(Voice voice, double frequency, int64_t frames, int rate);
  // The next sample, as a 16-bit value: the first, then each in turn up
  // to the note's last (frames - 1).
  int16_t next();

 private:
  static constexpr int kHarmonics = 5;
  Voice voice_;
  int64_t frames_;
  double step_;  // the fundamental's phase step per sample
  double attack_;
  double release_;
  int harmonics_ = 1;
  double amplitude_[kHarmonics] = {};
  // Each harmonic's envelope now, and the factor it falls by per sample.
  double envelope_[kHarmonics] = {};
  double fall_[kHarmonics] = {};
  int64_t at_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_VOICE_H_
