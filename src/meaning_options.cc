#include "meaning_options.h"

#include <charconv>

#include "hex.h"
#include "score_options.h"

namespace songentry {
namespace {

// A value that is neither choice leaves *is_first untouched.
bool set_choice(std::string_view value, std::string_view first,
                std::string_view second, bool* is_first) {
  if (value != first && value != second) return false;
  *is_first = value == first;
  return true;
}

}  // namespace

std::string range_text(int low, int high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

// Use *value only when the result is true: "12x" stores 12 and is then refused, and a number out
// of range is stored too.
bool parse_int(std::string_view text, int low, int high, int* value) {
  // from_chars takes no '+', which a transposition upward may have.
  if (low < 0 && text.size() > 1 && text[0] == '+' && text[1] != '-') {
    // "+-5" keeps its plus, which from_chars refuses; stripped, it would pass as -5.
    text.remove_prefix(1);
  }
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, *value);
  // The error is tested first, since an empty or overflowing text leaves *value unset by
  // from_chars. Requiring end == last refuses trailing characters.
  return error == std::errc() && end == last && *value >= low && *value <= high;
}

bool parse_map(std::string_view text, char* letter, int* pitch) {
  size_t equals = 1;
  if (text.size() >= 5 && text.substr(0, 2) == "\\x" && text[4] == '=' &&
      hex_digit_value(text[2]) >= 0 && hex_digit_value(text[3]) >= 0) {
    *letter = static_cast<char>(hex_digit_value(text[2]) * 16 +
                                hex_digit_value(text[3]));
    equals = 4;
  } else if (text.size() >= 3 && text.substr(0, 3) == "\\\\=") {
    *letter = '\\';
    equals = 2;
  } else if (text.size() >= 2 && text[0] != '\\') {
    *letter = text[0];
  } else {
    return false;
  }
  return text.size() > equals && text[equals] == '=' &&
         parse_pitch(text.substr(equals + 1), pitch);
}

TuneMeaning MeaningParse::settle() const {
  TuneMeaning settled = meaning;
  settled.letters = LetterMeanings(octave.value_or(kDefaultOctave));
  for (const auto& [letter, pitch] : maps) settled.letters.set(letter, pitch);
  return settled;
}

const std::array<MeaningOption, kMeaningOptionCount> kMeaningOptions = {{
    {"--tempo",
     [](std::string_view value, MeaningParse* parse) {
       return parse_int(value, kMinTempo, kMaxTempo, &parse->meaning.tempo);
     },
     "bad tempo",
     [] {
       return "a whole number of beats per minute, " +
              range_text(kMinTempo, kMaxTempo);
     }},
    {"--unit",
     [](std::string_view value, MeaningParse* parse) {
       bool beats = false;
       if (!set_choice(value, "beats", "ms", &beats)) return false;
       parse->meaning.unit =
           beats ? DelayUnit::kBeats : DelayUnit::kMilliseconds;
       return true;
     },
     "bad unit", [] { return std::string("use beats or ms"); }},
    {"--octave",
     [](std::string_view value, MeaningParse* parse) {
       int octave = 0;
       if (!parse_int(value, kMinOctave, kMaxOctave, &octave)) return false;
       parse->octave = octave;
       return true;
     },
     "bad octave", [] { return range_text(kMinOctave, kMaxOctave); }},
    {"--map",
     [](std::string_view value, MeaningParse* parse) {
       char letter = 0;
       int pitch = 0;
       if (!parse_map(value, &letter, &pitch)) return false;
       parse->maps.emplace_back(letter, pitch);
       return true;
     },
     "bad map",
     [] {
       return "L=PITCH, PITCH being a name such as C#5 or Bb3, a MIDI note "
              "number " +
              range_text(0, kMaxPitch) + ", or 'rest'";
     }},
    {"--unknown",
     [](std::string_view value, MeaningParse* parse) {
       UnknownLetters& unknown = parse->meaning.unknown;
       if (value == "rest") {
         unknown = UnknownLetters::kAsRest;
       } else if (value == "skip") {
         unknown = UnknownLetters::kSkip;
       } else if (value == "error") {
         unknown = UnknownLetters::kError;
       } else {
         return false;
       }
       return true;
     },
     "bad value", [] { return std::string("use rest, skip or error"); }},
    {"--transpose",
     [](std::string_view value, MeaningParse* parse) {
       return parse_int(value, -kMaxTranspose, kMaxTranspose,
                        &parse->meaning.transpose);
     },
     "bad transposition",
     [] {
       return "a whole number of semitones, " +
              range_text(-kMaxTranspose, kMaxTranspose);
     }},
}};

// The name must match exactly. The pointer leads into the static table, so the caller does not own
// it.
const MeaningOption* find_meaning_option(std::string_view name) {
  for (const MeaningOption& option : kMeaningOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// For example, "bad unit", "--unit" and "sec" give: bad unit in '--unit sec'; use beats or ms.
std::string bad_value_text(std::string_view problem, std::string_view name,
                           std::string_view value, const std::string& hint) {
  return std::string(problem) + " in '" + std::string(name) + " " +
         std::string(value) + "'; " + hint;
}

}  // namespace songentry
