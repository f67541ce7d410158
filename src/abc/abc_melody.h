// An ABC tune as song notes and the tune header that gives them their
// meaning, for songimport: the reverse of songexport's ABC.
//
// The header: the title (T:), the meter (M:, C as 4/4 and C| as 2/2; one
// the score cannot take, such as 7/3 or none, is left out and said), the
// pickup (a first bar shorter than the meter's), the tempo in quarter notes
// a minute (Q:, or abc2midi's 120 without one), the key (K:; a mode as the
// major or minor key of its signature, A dorian as Em, and said), and
// "letters key", so that A to G and a to g mean the notes of the key's
// signature.
//
// The notes: the letters an import chooses (score/letter_choice.h): A to G
// and a to g as the key alters them, in the octave that gives most notes
// one of them (octave 4, C to B as in ABC, for most tunes; an "octave" line
// otherwise), and a free letter with a map line for each pitch left over
// (an accidental, a note outside the two octaves). Rests are the rest
// letter 'z' (with the map line z=rest), one note for rests that follow one
// another; unseen rests (x) at the end, which fill the last bar of a score,
// are left out. A delay is the note's length in beats (quarter notes), the
// nearest binary32 to its exact length.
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
