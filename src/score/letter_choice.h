// The letters an importer chooses for a tune's pitches, so that a melody
// read from another format (MIDI, ABC) gets letters a musician can read
// without any option: A to G and a to g where they can stand, as the key's
// signature alters them ("letters key": F in G major sounds F sharp), in
// the octave that gives most notes one of them, and a free letter, written
// as a map, for each pitch left over.
//
// The free letters, in the order they are given, most-played pitch first
// (of two played as often, the lower):
//
//   X Y W V U T S R Q P O N M L K J I H Z   (upper case, back from X)
//   x y w v u t s r q p o n m l k j i h     (lower case, back from x)
//   0 1 2 3 4 5 6 7 8 9
//
// None is a blank, none is A to G or a to g, and none needs quoting in a
// listing, a header line or a shell word. A letter a map already holds and
// the rest letter are passed over.
#ifndef SONGENTRY_LETTER_CHOICE_H_
#define SONGENTRY_LETTER_CHOICE_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "score/letter_map.h"
#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {

inline constexpr std::string_view kFreeLetterOrder =
    "XYWVUTSRQPONMLKJIHZxywvutsrqponmlkjih0123456789";

// How many notes sound each MIDI pitch.
using PitchCounts = std::array<uint64_t, kMaxPitch + 1>;

// The pitch of each of A to G (in `octave`) and a to g (an octave higher),
// as `key`'s signature alters them, and no meaning for any other letter.
LetterMeanings key_letter_meanings(int octave, const Key& key);

// The octave of A to G, kMinOctave to kMaxOctave, that gives the most of
// the notes counted a letter A to G or a to g in `key`; of octaves that
// tie, the nearest to kDefaultOctave, the lower of two as near.
int best_octave(const PitchCounts& counts, const Key& key);

struct LetterChoice {
  // The letters given, one per pitch, in the order of kFreeLetterOrder.
  LetterMap maps;
  // The pitches no free letter was left for, lowest first.
  std::vector<int> left_over;
};

// Gives each pitch counted in `needing` (a count above 0) a free letter,
// passing over the letters in `taken` (the rest letter, the letters of the
// user's maps).
LetterChoice choose_free_letters(const PitchCounts& needing,
                                 const std::bitset<256>& taken);

// "X=C#5 Y=G#4": the maps as --map and a header write them.
std::string maps_text(const LetterMap& maps);

}  // namespace songentry

#endif  // SONGENTRY_LETTER_CHOICE_H_
