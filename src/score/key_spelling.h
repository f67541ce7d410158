// How a score names its pitches: the key a tune is written in, when none is
// given, and the letter and accidental of each pitch in a key, by what the
// pitch does in the melody.
//
// A pitch of the key's scale is spelt as the scale spells it (E# in F#
// major, Cb in Gb major). A minor key's leading note is always its raised
// seventh (G# in A minor, C# in D minor, E# in F# minor), as the harmonic
// minor scale has it. Any other white key is a natural. A black key
// outside the scale is the sharp of the letter below it or the flat of
// the letter above, by its function, whatever side of the circle the key
// lies on:
//   - in a key without a signature, a pitch named with a flat (a map's
//     Bb3) keeps its flat;
//   - a note that moves a semitone up next is raised, one that moves a
//     semitone down next is lowered: a lower neighbour (G F# G in F
//     major) or a chromatic passing note rising (C C# D) takes a sharp,
//     an upper neighbour or a passing note falling (D Db C) a flat;
//   - otherwise a note reached by a semitone from below is raised, and
//     one reached from above lowered, so a chromatic line keeps its side;
//   - otherwise the degree decides: in major the raised first and fourth
//     (C#, F# in C)
//     and the lowered third, sixth and seventh (Eb, Ab, Bb); in minor the
//     lowered second and the raised third, fourth and sixth (Bb, C#, D#,
//     F# in A minor).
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

// No pitch before or after a note in the melody (its first or last note).
inline constexpr int kNoNeighbour = -1;

// The spelling of MIDI pitch `pitch` (0 to 127) in `key`, the melody
// coming from pitch `before` and going on to `after` (kNoNeighbour where
// there is none); `named_flat`: the pitch was named with a flat.
Spelling spell(int pitch, const Key& key, bool named_flat = false,
               int before = kNoNeighbour, int after = kNoNeighbour);

// Whether spell() of the pitch looks at its neighbours: only a black key
// outside the scale does (and not a flat named in a key without a
// signature). Any other pitch is spelt the same wherever it stands.
bool spelt_by_neighbours(int pitch, const Key& key, bool named_flat = false);

// Of all 15 major keys, the one whose signature needs the fewest
// accidentals for the notes counted in `pitch_counts` (by MIDI pitch),
// among the keys that spell them sensibly: a key that would write a pitch
// of the tune as E#, B#, Cb or Fb (F# major writing F as E#) is passed
// over. C on a tie with C, and otherwise the tied key with the fewest
// sharps or flats (sharps before flats).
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
