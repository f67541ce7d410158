// An ABC tune as song notes and the tune header that gives them their
// meaning, for songimport: the reverse of songexport's ABC.
//
// The header: the title (T:), the meter (M:, C as 4/4 and C| as 2/2; one
// the score cannot take, such as 7/3 or none, is left out and said), the
// pickup (a first bar shorter than the meter's), the tempo in quarter notes
// a minute (Q:, or abc2midi's 120 without one), the key (K:; a mode as the
// major or minor key of its signature, A dorian as Em, and said), and
// "letters key", so that A to G and a to g mean the notes of the key's
// signature, C to B octave 4 and c to b octave 5, as in ABC.
//
// The notes: each pitch as the letter that means it; a pitch no letter
// means (an accidental, a note outside the two octaves) takes a free
// letter, with a map line in the header. Rests are the rest letter 'z'
// (with the map line z=rest), one note for rests that follow one another;
// unseen rests (x) at the end, which fill the last bar of a score, are left
// out. A delay is the note's length in beats (quarter notes), the nearest
// binary32 to its exact length.
#ifndef SONGENTRY_ABC_MELODY_H_
#define SONGENTRY_ABC_MELODY_H_

#include <string>
#include <utility>
#include <vector>

#include "abc/abc_reader.h"
#include "songfile/note.h"

namespace songentry {

inline constexpr char kAbcRestLetter = 'z';

struct AbcSong {
  std::vector<Note> notes;
  // The header's lines, each an option's name (without "--") and value, in
  // the order written.
  std::vector<std::pair<std::string, std::string>> header;
  // What the song leaves out of the tune, each a sentence.
  std::vector<std::string> notices;
};

// The song of `tune`. Returns false with *err set when its pitches need
// more free letters than there are.
bool song_of_abc(const AbcTune& tune, AbcSong* song, std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_ABC_MELODY_H_
