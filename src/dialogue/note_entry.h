// A note's entry at the console: the prompts for its letter and its delay,
// and what became of the reading. Note::getnote (songfile/note.h) is
// defined here, so that the song file's library holds no console code.
#ifndef SONGENTRY_NOTE_ENTRY_H_
#define SONGENTRY_NOTE_ENTRY_H_

#include "songfile/note.h"

namespace songentry {

class ConsoleStream;

// What Note::getnote and getdelay read. Only kWhole leaves a note that was
// read whole; otherwise the fields are not to be used.
enum class NoteEntry {
  kWhole,          // letter and delay were both read
  kNoLetter,       // standard input ended where a letter was expected
  kNoDelay,        // standard input ended after the letter
  kBadDelay,       // the delay is not a number; see ConsoleStream::found()
  kConsoleFailed,  // see ConsoleStream::error()
  kStopped,        // the wait listener stopped the dialogue
};

inline constexpr char kLetterPrompt[] = "\nEnter letter: ";
inline constexpr char kDelayPrompt[] = "\nEnter delay: ";

// Prompts for and reads the delay alone into note->delay, as Note::getnote
// does after the letter: to ask for it again after kBadDelay. Never
// kNoLetter.
NoteEntry getdelay(ConsoleStream& console, Note* note);

}  // namespace songentry

#endif  // SONGENTRY_NOTE_ENTRY_H_
