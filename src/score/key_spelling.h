// How a score names its pitches: the key a tune is written in, when none is
// given, and the letter and accidental of each pitch in a key.
//
// A pitch of the key's scale is spelt as the scale spells it (E# in F#
// major, Cb in Gb major). Any other pitch is a natural where one is near,
// and otherwise a sharp in a key with sharps and a flat in one with flats;
// in a key without a signature, a sharp unless the pitch was named with a
// flat (a map's Bb3). A minor key's leading note is its raised seventh
// (G# in A minor, C# in D minor), as the harmonic minor scale has it.
#ifndef SONGENTRY_KEY_SPELLING_H_
#define SONGENTRY_KEY_SPELLING_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "score/score_options.h"

namespace songentry {

struct Spelling {
  int step;    // the letter: 0 to 6 for C D E F G A B
  int alter;   // -1 flat, 0 natural, 1 sharp
  int octave;  // scientific: C4 is middle C; Cb4 is MIDI 59, B#3 MIDI 60
};

// The letter of a step, upper case: 'C' for 0, 'B' for 6.
char step_letter(int step);

// The alteration the key signature gives to the step.
int signature_alter(const Key& key, int step);

// The spelling of MIDI pitch `pitch` (0 to 127) in `key`; `named_flat`:
// the pitch was named with a flat.
Spelling spell(int pitch, const Key& key, bool named_flat = false);

// Of all 15 major keys, the one whose signature needs the fewest
// accidentals for the notes counted in `pitch_counts` (by MIDI pitch): C on
// a tie with C, and otherwise the tied key with the fewest sharps or flats
// (sharps before flats).
Key fewest_accidentals_key(const std::array<uint64_t, 128>& pitch_counts);

// Whether most of the notes counted lie below middle C, for a bass clef.
bool mostly_below_middle_c(const std::array<uint64_t, 128>& pitch_counts);

// Which notes of a bar show their accidental: a sign holds from where it
// is written to the end of the bar, for its letter in its octave, over the
// key signature. A sign is shown wherever a reader who applies it to the
// letter in one octave, or in every octave, would otherwise read another
// pitch (ABC readers differ in that). A note tied over from the note
// before shows none; after it, the next note of that letter shows its
// sign whatever it is, so that no reader has to guess.
class BarAccidentals {
 public:
  explicit BarAccidentals(const Key& key) : key_(key) { new_bar(); }
  void new_bar();
  // Whether `spelling` shows its accidental (or a natural); counts it as
  // written.
  bool shows_sign(const Spelling& spelling, bool tied_over);

 private:
  static constexpr int kLowestOctave = -2;  // B#-2 is MIDI 0
  static constexpr size_t kOctaves = 13;
  static constexpr int8_t kUnsure = 9;  // no alteration: any sign is shown

  Key key_;
  std::array<int8_t, size_t{7} * kOctaves> in_octave_{};
  std::array<int8_t, 7> in_any_octave_{};
};

}  // namespace songentry

#endif  // SONGENTRY_KEY_SPELLING_H_
