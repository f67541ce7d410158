// A tune as ABC notation text, one tune of the ABC 2.1 standard:
//
//   X:1
//   T:SONG1            the song file's name, less its folder and extension
//   M:4/4              bar lines every four beats, four bars to a line
//   L:1/4              a note's length is counted in quarter notes, beats
//   Q:1/4=60           the tempo
//   K:C
//   C/2 A2- A2- A/2 z | ...
//
// Pitches are written in ABC's own notation: C to B for octave 4, c to b
// for octave 5, with ' for each octave above and , for each below; a sharp
// as ^, and = on a natural whose letter had a sharp earlier in the bar, as
// an accidental holds to the end of the bar. Rests are z.
//
// Lengths are fractions of a beat: 2, 3/2, /4. abcm2ps draws nothing
// shorter than a 128th note, 1/32 of a beat, so times are rounded to the
// nearest 1/32 beat (the end of every note, so that rounding never adds
// up). A length that is not a plain or dotted note, or that crosses a bar
// line, is written as tied notes (rests side by side), so that it reads back
// as one note of the same length.
#ifndef SONGENTRY_ABC_WRITER_H_
#define SONGENTRY_ABC_WRITER_H_

#include <cstdint>
#include <string>

#include "tune.h"

namespace songentry {

// The grid that times are rounded to, in parts of a beat.
inline constexpr int kAbcUnitsPerBeat = 32;

struct AbcResult {
  std::string text;
  // Notes whose length was not a whole number of grid units, and which of
  // those were rounded to nothing and left out.
  uint64_t rounded = 0;
  uint64_t dropped = 0;
};

// `title` goes into the T: field, made safe for it.
AbcResult abc_tune(const Tune& tune, const std::string& title);

}  // namespace songentry

#endif  // SONGENTRY_ABC_WRITER_H_
