// What a program that reads a tune (songexport, songplay) tells its user
// of the notes of the song file the tune does not sound as written: letters
// without a pitch, taken as rests or left out, and notes left out for their
// delay. Both programs tell it in these words, so that the same song and
// options give the same lines.
#ifndef SONGENTRY_TUNE_NOTICES_H_
#define SONGENTRY_TUNE_NOTICES_H_

#include <string>
#include <vector>

#include "score/tune.h"

namespace songentry {

// One line for each letter without a pitch, in the order of its byte, then
// one for the notes of a bad delay; none when every note sounds as written.
// Each line lacks the file's name, which the caller puts before it.
std::vector<std::string> tune_notices(const Tune& summary,
                                      UnknownLetters unknown);

}  // namespace songentry

#endif  // SONGENTRY_TUNE_NOTICES_H_
