#include "score/letter_map.h"

#include <charconv>

#include "base/blank.h"
#include "base/hex.h"
#include "score/key_spelling.h"

namespace songentry {
namespace {

// The letter at the start of `text`: how many bytes it takes, or 0 when
// `text` starts with none.
size_t leading_letter(std::string_view text, char* letter) {
  if (text.size() >= 4 && text.substr(0, 2) == "\\x" &&
      hex_digit_value(text[2]) >= 0 && hex_digit_value(text[3]) >= 0) {
    *letter = static_cast<char>(hex_digit_value(text[2]) * 16 +
                                hex_digit_value(text[3]));
    return 4;
  }
  if (text.substr(0, 2) == "\\\\") {
    *letter = '\\';
    return 2;
  }
  if (!text.empty() && text[0] != '\\') {
    *letter = text[0];
    return 1;
  }
  return 0;
}

}  // namespace

bool parse_letter(std::string_view text, char* letter) {
  const size_t size = leading_letter(text, letter);
  return size != 0 && size == text.size();
}

bool parse_map(std::string_view text, char* letter, int* pitch, bool* flat) {
  // A blank is never a letter: songentry never stores one, and every
  // program calls a song file that holds one damaged.
  const size_t size = leading_letter(text, letter);
  return size != 0 && !is_blank(*letter) && text.size() > size &&
         text[size] == '=' && parse_pitch(text.substr(size + 1), pitch, flat);
}

bool parse_octave(std::string_view text, int* octave) {
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, *octave);
  return error == std::errc() && end == last && *octave >= kMinOctave &&
         *octave <= kMaxOctave;
}

LetterMeanings letter_meanings(std::optional<int> octave, const LetterMap& maps,
                               std::optional<Key> key) {
  LetterMeanings letters(octave.value_or(kDefaultOctave));
  if (key) {
    for (int step = 0; step < 7; ++step) {
      const int alter = signature_alter(*key, step);
      for (char letter : {step_letter(step),
                          static_cast<char>(step_letter(step) - 'A' + 'a')}) {
        // Cb-1 lies below MIDI's range: that letter has no pitch.
        const int pitch = letters.of(letter) + alter;
        letters.set(letter, pitch >= 0 ? pitch : kNoMeaning, alter < 0);
      }
    }
  }
  for (const auto& [letter, pitch] : maps) letters.set(letter, pitch);
  return letters;
}

std::string range_text(int low, int high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

std::string octave_range() { return range_text(kMinOctave, kMaxOctave); }
std::string pitch_range() { return range_text(0, kMaxPitch); }

std::string map_hint() {
  return "L=PITCH, L being a letter other than a blank and PITCH a name "
         "such as C#5 or Bb3, a MIDI note number " +
         pitch_range() + ", or 'rest'";
}

}  // namespace songentry
