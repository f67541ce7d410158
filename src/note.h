// One note of a tune, as the user types it, and its entry at the console.
#ifndef SONGENTRY_NOTE_H_
#define SONGENTRY_NOTE_H_

#include <string>

namespace songentry {

class ConsoleStream;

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
  // Prompts for and reads the delay alone, as getnote does after the
  // letter: to ask for it again after kBadDelay. Never kNoLetter.
  NoteEntry getdelay(ConsoleStream& console);

  // Writes the note to standard output as one line of text (see
  // format_shown_note). Output errors show in ferror(stdout).
  void shownote() const;
};

// The note's line of text: the letter, one blank, the delay, a line feed.
//
// The letter is shown as itself when it is printable ASCII, except that a
// backslash is shown as \\; every other byte as \xHH. So the text never
// holds a control byte, and every letter can be told from its text.
//
// The delay is shown in the shortest decimal form that reads back as the
// same binary32: 0.5, -0, 1e-45, 3.4028235e+38. A NaN or an infinity,
// which the dialogue never stores but a foreign file may hold, is shown as
// nan, -nan, inf or -inf: a NaN's payload is lost.
//
// For a printable letter other than a backslash, and a finite delay, the
// line is valid input at the letter and delay prompts.
inline constexpr size_t kMaxShownLetterSize = 4;  // \xHH
// A sign, nine significant digits, a point and an exponent such as e-38.
inline constexpr size_t kMaxShownDelaySize = 15;
inline constexpr size_t kMaxShownNoteSize =
    kMaxShownLetterSize + 1 + kMaxShownDelaySize + 1;

// Writes the note's line to `out`; returns its size.
size_t format_shown_note(const Note& note, char (&out)[kMaxShownNoteSize]);
// The two fields as format_shown_note shows them.
void append_shown_letter(char letter, std::string* out);
void append_shown_delay(float delay, std::string* out);
// The same, written to `out`; each returns the size.
size_t format_shown_letter(char letter, char (&out)[kMaxShownLetterSize]);
size_t format_shown_delay(float delay, char (&out)[kMaxShownDelaySize]);

inline constexpr char kLetterPrompt[] = "\nEnter letter: ";
inline constexpr char kDelayPrompt[] = "\nEnter delay: ";

}  // namespace songentry

#endif  // SONGENTRY_NOTE_H_
