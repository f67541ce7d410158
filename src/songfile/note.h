// One note of a tune: a letter and a delay, as the user types them, the
// song file stores them and the other programs read them; and its line of
// text (shown_note.cc).
#ifndef SONGENTRY_NOTE_H_
#define SONGENTRY_NOTE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace songentry {

// The note's entry at the console is the dialogue's (dialogue/note_entry.h):
// the songfile library holds none of it.
class NoteReader;
enum class NoteEntry;

// The program never interprets either field: any non-blank byte is a
// letter, and any number, zero and negative ones included, a delay.
class Note {
 public:
  char letter = 0;
  float delay = 0;

  // Prompts for and reads the letter, then the delay, from the console
  // that `reader` reads (note_entry.h).
  NoteEntry getnote(NoteReader& reader);

  // Appends the note's line of text to *out, as append_shown_note does
  // with a ShownDelays of its own. To show many notes, call that with one
  // ShownDelays for them all.
  void shownote(std::string* out) const;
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

// The shown text of the delays met lately, by their bits. A song holds few
// distinct delays, and formatting one (std::to_chars) is most of what
// showing a note costs; the text kept is the formatter's own, so it is the
// same.
class ShownDelays {
 public:
  // The delay as its note's line shows it, at most kMaxShownDelaySize
  // characters; valid until the next call.
  std::string_view of(float delay);

 private:
  static constexpr int kIndexBits = 8;
  struct Entry {
    uint32_t bits = 0;
    bool used = false;
    unsigned char size = 0;
    char text[kMaxShownDelaySize] = {};
  };

  Entry entries_[1 << kIndexBits];
};

// Appends the note's line to *out, the one builder of that line: songlist
// lists a song with it, and Note::shownote calls it.
void append_shown_note(const Note& note, ShownDelays& delays, std::string* out);
// Appends the letter as the note's line shows it.
void append_shown_letter(char letter, std::string* out);
// Writes the same at `out`, which has room for kMaxShownLetterSize
// characters; returns the end.
char* put_shown_letter(char letter, char* out);

}  // namespace songentry

#endif  // SONGENTRY_NOTE_H_
