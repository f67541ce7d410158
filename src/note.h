// One note of a tune, as the user types it, and its entry at the console.
#ifndef SONGENTRY_NOTE_H_
#define SONGENTRY_NOTE_H_

#include "console_stream.h"

namespace songentry {

enum class NoteEntry {
  kWhole,          // letter and delay were both read
  kNoLetter,       // standard input ended where a letter was expected
  kNoDelay,        // standard input ended after the letter
  kBadDelay,       // the delay is not a number; see ConsoleStream::found()
  kConsoleFailed,  // see ConsoleStream::error()
  kStopped,        // the wait listener stopped the dialogue
};

// The program never interprets either field: any non-blank byte is a
// letter, and any number, zero and negative ones included, a delay.
class Note {
 public:
  char letter = 0;
  float delay = 0;

  // Prompts for and reads the letter, then the delay. Only kWhole leaves a
  // note that was read whole; otherwise the fields are not to be used.
  NoteEntry getnote(ConsoleStream& console);
};

inline constexpr char kLetterPrompt[] = "\nEnter letter: ";
inline constexpr char kDelayPrompt[] = "\nEnter delay: ";

}  // namespace songentry

#endif  // SONGENTRY_NOTE_H_
