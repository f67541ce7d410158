// A note's line of text, declared in note.h. The note's entry at the
// console is the dialogue's (dialogue/note_entry.cc): the programs that
// only show notes link no console code.
#include "songfile/note.h"

#include <charconv>
#include <cstring>

#include "base/hex.h"

namespace songentry {

char* put_shown_letter(char letter, char* out) {
  auto byte = static_cast<unsigned char>(letter);
  if (letter == '\\') {
    *out++ = '\\';
    *out++ = '\\';
  } else if (byte >= 0x20 && byte < 0x7F) {
    *out++ = letter;
  } else {
    *out++ = '\\';
    *out++ = 'x';
    out = put_hex_byte(byte, out);
  }
  return out;
}

std::string_view ShownDelays::of(float delay) {
  uint32_t bits;
  std::memcpy(&bits, &delay, sizeof bits);
  Entry& entry = entries_[(bits * 2654435761u) >> (32 - kIndexBits)];
  if (!entry.used || entry.bits != bits) {
    // kMaxShownDelaySize is the longest shortest form of a binary32.
    const char* end =
        std::to_chars(entry.text, entry.text + kMaxShownDelaySize, delay).ptr;
    entry.size = static_cast<unsigned char>(end - entry.text);
    entry.bits = bits;
    entry.used = true;
  }
  return {entry.text, entry.size};
}

void append_shown_note(const Note& note, ShownDelays& delays,
                       std::string* out) {
  // Built whole on the stack and appended once: songlist appends a line per
  // note, and one append costs less than four.
  char line[kMaxShownNoteSize];
  char* end = put_shown_letter(note.letter, line);
  *end++ = ' ';
  const std::string_view delay = delays.of(note.delay);
  std::memcpy(end, delay.data(), delay.size());
  end += delay.size();
  *end++ = '\n';
  out->append(line, end);
}

void Note::shownote(std::string* out) const {
  ShownDelays delays;
  append_shown_note(*this, delays, out);
}

void append_shown_letter(char letter, std::string* out) {
  char text[kMaxShownLetterSize];
  out->append(text, put_shown_letter(letter, text));
}

}  // namespace songentry
