#include "score/key_spelling.h"

#include <algorithm>
#include <cstdlib>

namespace songentry {
namespace {

constexpr int kSteps = 7;
constexpr int kSemitones = 12;
constexpr std::array<int, kSteps> kStepSemitone = {0, 2, 4, 5, 7, 9, 11};
// The steps a signature alters, in the order it adds them.
constexpr std::array<int, kSteps> kSharpOrder = {3, 0, 4, 1,
                                                 5, 2, 6};  // FCGDAEB
constexpr std::array<int, kSteps> kFlatOrder = {6, 2, 5, 1,
                                                4, 0, 3};  // BEADGCF

int pitch_class(int semitone) {
  return ((semitone % kSemitones) + kSemitones) % kSemitones;
}

Spelling spelt(int pitch, int step, int alter) {
  const int base = pitch - kStepSemitone[step] - alter;  // a multiple of 12
  const int octave = (base >= 0 ? base / kSemitones
                                : -((-base + kSemitones - 1) / kSemitones)) -
                     1;
  return Spelling{step, alter, octave};
}

// The step of the key's scale that sounds pitch class `pc`, or -1.
int scale_step(const Key& key, int pc) {
  for (int step = 0; step < kSteps; ++step) {
    if (pitch_class(kStepSemitone[step] + signature_alter(key, step)) == pc) {
      return step;
    }
  }
  return -1;
}

bool is_white(int pc) {
  return std::find(kStepSemitone.begin(), kStepSemitone.end(), pc) !=
         kStepSemitone.end();
}

int tonic_class(const Key& key) {
  const int major_tonic = pitch_class(7 * key.fifths);
  // The tonic of a minor key is the sixth degree of its relative major.
  return key.minor ? pitch_class(major_tonic + 9) : major_tonic;
}

// Whether a black key outside the scale, `degree` semitones above the
// tonic, is written raised when nothing around it says otherwise.
bool raised_by_degree(const Key& key, int degree) {
  if (key.minor) return degree != 1;
  return degree == 1 || degree == 6;
}

}  // namespace

char step_letter(int step) { return "CDEFGAB"[step]; }

int signature_alter(const Key& key, int step) {
  for (int i = 0; i < std::abs(key.fifths); ++i) {
    if (key.fifths > 0 && kSharpOrder[i] == step) return 1;
    if (key.fifths < 0 && kFlatOrder[i] == step) return -1;
  }
  return 0;
}

bool spelt_by_neighbours(int pitch, const Key& key, bool named_flat) {
  const int pc = pitch_class(pitch);
  if (scale_step(key, pc) >= 0 || is_white(pc)) return false;
  if (key.minor) {
    const int tonic_step = scale_step(key, tonic_class(key));
    const int seventh = (tonic_step + kSteps - 1) % kSteps;
    const int raised = signature_alter(key, seventh) + 1;
    if (raised <= 1 && pitch_class(kStepSemitone[seventh] + raised) == pc) {
      return false;
    }
  }
  return !(key.fifths == 0 && named_flat);
}

Spelling spell(int pitch, const Key& key, bool named_flat, int before,
               int after) {
  const int pc = pitch_class(pitch);
  const int in_scale = scale_step(key, pc);
  if (in_scale >= 0)
    return spelt(pitch, in_scale, signature_alter(key, in_scale));
  if (key.minor) {
    const int tonic_step = scale_step(key, tonic_class(key));
    const int seventh = (tonic_step + kSteps - 1) % kSteps;
    const int raised = signature_alter(key, seventh) + 1;
    if (raised <= 1 && pitch_class(kStepSemitone[seventh] + raised) == pc) {
      return spelt(pitch, seventh, raised);
    }
  }
  if (is_white(pc)) {
    const auto* const natural =
        std::find(kStepSemitone.begin(), kStepSemitone.end(), pc);
    return spelt(pitch, static_cast<int>(natural - kStepSemitone.begin()), 0);
  }
  // A black key: the sharp of the white key below it, or the flat of the
  // one above.
  bool raised = false;
  if (key.fifths == 0 && named_flat) {
    raised = false;
  } else if (after == pitch + 1 || after == pitch - 1) {
    raised = after == pitch + 1;
  } else if (before == pitch - 1 || before == pitch + 1) {
    raised = before == pitch - 1;
  } else {
    raised = raised_by_degree(key, pitch_class(pc - tonic_class(key)));
  }
  for (int step = 0; step < kSteps; ++step) {
    if (raised && kStepSemitone[step] == pc - 1) return spelt(pitch, step, 1);
    if (!raised && kStepSemitone[step] == pc + 1) {
      return spelt(pitch, step, -1);
    }
  }
  return spelt(pitch, 0, 0);  // not reached: every pitch class has a name
}

Key fewest_accidentals_key(const std::array<uint64_t, 128>& pitch_counts) {
  std::array<uint64_t, kSemitones> by_class{};
  for (int pitch = 0; pitch < 128; ++pitch) {
    by_class[pitch_class(pitch)] += pitch_counts[pitch];
  }
  Key best;
  uint64_t best_cost = UINT64_MAX;
  // C, then G, F, D, Bb ...: the first of the keys that tie is kept.
  for (int distance = 0; distance <= 7; ++distance) {
    for (int fifths : {distance, -distance}) {
      const Key key{fifths, false};
      uint64_t cost = 0;
      bool sensible = true;
      for (int pc = 0; pc < kSemitones; ++pc) {
        const int step = scale_step(key, pc);
        if (step < 0) {
          cost += by_class[pc];
        } else if (by_class[pc] > 0 && kStepSemitone[step] != pc &&
                   is_white(pc)) {
          sensible = false;  // a white key written E#, B#, Cb or Fb
        }
      }
      if (sensible && cost < best_cost) {
        best = key;
        best_cost = cost;
      }
      if (distance == 0) break;
    }
  }
  return best;
}

bool mostly_below_middle_c(const std::array<uint64_t, 128>& pitch_counts) {
  constexpr int kMiddleC = 60;
  uint64_t below = 0;
  uint64_t all = 0;
  for (int pitch = 0; pitch < 128; ++pitch) {
    all += pitch_counts[pitch];
    if (pitch < kMiddleC) below += pitch_counts[pitch];
  }
  return below > all - below;
}

void BarAccidentals::new_bar() {
  for (int step = 0; step < kSteps; ++step) {
    const auto alter = static_cast<int8_t>(signature_alter(key_, step));
    in_any_octave_[step] = alter;
    for (size_t octave = 0; octave < kOctaves; ++octave) {
      in_octave_[static_cast<size_t>(step) * kOctaves + octave] = alter;
    }
  }
}

bool BarAccidentals::shows_sign(const Spelling& spelling, bool tied_over) {
  int8_t& octave =
      in_octave_[static_cast<size_t>(spelling.step) * kOctaves +
                 static_cast<size_t>(spelling.octave - kLowestOctave)];
  int8_t& any = in_any_octave_[spelling.step];
  if (tied_over) {
    if (octave != spelling.alter) octave = kUnsure;
    if (any != spelling.alter) any = kUnsure;
    return false;
  }
  const bool shows = octave != spelling.alter || any != spelling.alter;
  octave = static_cast<int8_t>(spelling.alter);
  any = static_cast<int8_t>(spelling.alter);
  return shows;
}

}  // namespace songentry
