#include "note.h"

#include <charconv>
#include <cstdio>

#include "console_stream.h"

namespace songentry {
namespace {

// kStopped passes through; whatever else the callers have not already handled becomes
// kConsoleFailed.
NoteEntry failure_of(Extraction extraction) {
  return extraction == Extraction::kStopped ? NoteEntry::kStopped
                                            : NoteEntry::kConsoleFailed;
}

char* put_shown_letter(char letter, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  auto byte = static_cast<unsigned char>(letter);
  if (letter == '\\') {
    *out++ = '\\';
    *out++ = '\\';
  } else if (byte >= 0x20 && byte < 0x7F) {
    *out++ = letter;
  } else {
    *out++ = '\\';
    *out++ = 'x';
    *out++ = kHex[byte >> 4];
    *out++ = kHex[byte & 0xF];
  }
  return out;
}

// `out` has room for kMaxShownDelaySize characters: the longest shortest
// form of a binary32.
char* put_shown_delay(float delay, char* out) {
  return std::to_chars(out, out + kMaxShownDelaySize, delay).ptr;
}

}  // namespace

NoteEntry Note::getnote(ConsoleStream& console) {
  console.prompt(kLetterPrompt);
  Extraction got = console.get_char(&letter);
  if (got == Extraction::kEnd) return NoteEntry::kNoLetter;
  if (got != Extraction::kValue) return failure_of(got);
  return getdelay(console);
}

NoteEntry Note::getdelay(ConsoleStream& console) {
  console.prompt(kDelayPrompt);
  Extraction got = console.get_delay(&delay);
  if (got == Extraction::kEnd) return NoteEntry::kNoDelay;
  if (got == Extraction::kMalformed) return NoteEntry::kBadDelay;
  if (got != Extraction::kValue) return failure_of(got);
  return NoteEntry::kWhole;
}

size_t format_shown_note(const Note& note, char (&out)[kMaxShownNoteSize]) {
  char* end = put_shown_letter(note.letter, out);
  *end++ = ' ';
  end = put_shown_delay(note.delay, end);
  *end++ = '\n';
  return static_cast<size_t>(end - out);
}

void Note::shownote() const {
  char line[kMaxShownNoteSize];
  const size_t size = format_shown_note(*this, line);
  // A failed write shows in ferror(stdout), which the lister checks once at
  // the end rather than after every line.
  (void)std::fwrite(line, 1, size, stdout);
}

void append_shown_letter(char letter, std::string* out) {
  char text[kMaxShownLetterSize];
  out->append(text, put_shown_letter(letter, text));
}

void append_shown_delay(float delay, std::string* out) {
  char text[kMaxShownDelaySize];
  out->append(text, put_shown_delay(delay, text));
}

size_t format_shown_letter(char letter, char (&out)[kMaxShownLetterSize]) {
  return static_cast<size_t>(put_shown_letter(letter, out) - out);
}

size_t format_shown_delay(float delay, char (&out)[kMaxShownDelaySize]) {
  return static_cast<size_t>(put_shown_delay(delay, out) - out);
}

}  // namespace songentry
