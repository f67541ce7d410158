// A tune as a piano-roll picture in SVG (SVG 1.1 text, written directly).
//
// Time runs from left to right, 40 pixels to the beat (or to the second
// when the delays are milliseconds), with a scale and grid lines along the
// bottom; for a tune so long that this would pass a million pixels, the
// scale is squeezed to fit. Pitch runs from bottom to top, one row of 14
// pixels per semitone from a semitone below the lowest note to one above
// the highest, each row named on the left (C4, C#4, ...), the rows of the
// black keys shaded. Each sounding note is one rounded bar:
//
//   <rect class="note" x=".." y=".." width=".." height=".." rx="..">
//     <title>C4 from 0 to 0.5</title></rect>
//
// with its letter (shown as songlist shows it) written on it where it fits.
// Rests are gaps.
#ifndef SONGENTRY_SVG_ROLL_H_
#define SONGENTRY_SVG_ROLL_H_

#include <string>

#include "tune.h"

namespace songentry {

// `title` names the song in the picture; any bytes.
std::string svg_roll(const Tune& tune, const std::string& title);

}  // namespace songentry

#endif  // SONGENTRY_SVG_ROLL_H_
