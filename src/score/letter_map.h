// The letters' meanings as the user sets them on a command line: an octave
// for A to G, and maps L=PITCH. songexport reads them to play letters as
// pitches, songimport to write pitches as letters; one parser keeps both
// directions the same.
//
// A letter is written as a letter is shown (see note.h): one byte other
// than a backslash, \xHH for any byte, or \\ for the backslash.
#ifndef SONGENTRY_LETTER_MAP_H_
#define SONGENTRY_LETTER_MAP_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {

// A letter's pitch as --map gives it: a MIDI note number or kRest.
using LetterMap = std::vector<std::pair<char, int>>;

// Reads `text` whole as one letter. Returns false if it is not one.
bool parse_letter(std::string_view text, char* letter);

// Reads L=PITCH, L a letter other than a blank, PITCH as parse_pitch
// (tune.h) reads it, *flat (if given) saying whether it was named with a
// flat. Returns false if `text` is not one.
bool parse_map(std::string_view text, char* letter, int* pitch,
               bool* flat = nullptr);

// Reads an octave, kMinOctave to kMaxOctave.
bool parse_octave(std::string_view text, int* octave);

// The letters' meanings: the default ones with A to G in `octave`
// (kDefaultOctave unless given), then each map in order, so that a later
// map of a letter wins. With `key` (letters that follow the key, as in
// ABC), A to G and a to g take the alteration of the key's signature: F is
// F#4 in G major and in E minor, B is Bb4 in F major (C in octave -1 of a
// key with Cb, below MIDI's range, means nothing); a map still gives its
// exact pitch.
LetterMeanings letter_meanings(std::optional<int> octave, const LetterMap& maps,
                               std::optional<Key> key = std::nullopt);

// "LOW to HIGH", as the usage texts and the messages give a range.
std::string range_text(int low, int high);

// "LOW to HIGH" of the octaves and of the pitch numbers, and what a bad
// map is told, for usage texts and messages.
std::string octave_range();
std::string pitch_range();
std::string map_hint();

}  // namespace songentry

#endif  // SONGENTRY_LETTER_MAP_H_
