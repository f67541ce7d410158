#include "score/meaning_options.h"

#include <charconv>

#include "score/score_options.h"

namespace songentry {
namespace {

bool set_choice(std::string_view value, std::string_view first,
                std::string_view second, bool* is_first) {
  if (value != first && value != second) return false;
  *is_first = value == first;
  return true;
}

// The meaning options' lines of a usage text, with a name in braces where a
// limit or a default goes.
constexpr std::string_view kMeaningOptionsUsage =
    "  --tempo BPM       beats per minute, {tempos} (default {tempo})\n"
    "  --unit beats|ms   what a delay counts: beats (default) or "
    "milliseconds\n"
    "  --octave N        the octave of A to G, {octaves} (default {octave});\n"
    "                    a to g are one octave higher\n"
    "  --map L=PITCH     letter L (a byte, \\xHH or \\\\) means PITCH: a "
    "name\n"
    "                    such as C#5 or Bb3, a MIDI note number {pitches}, "
    "or\n"
    "                    'rest'\n"
    "  --unknown rest|skip|error\n"
    "                    what a letter without a pitch is: a rest of its\n"
    "                    length (default), left out, or refused\n"
    "  --transpose N     semitones added to every pitch, {transposes}\n"
    "  --letters key|absolute\n"
    "                    A to G are the naturals (absolute, default), or\n"
    "                    take the sharps and flats of --key's signature, F\n"
    "                    being F# in G (key; without --key as in C)\n";

void fill_in(std::string_view name, const std::string& value,
             std::string* text) {
  for (size_t at = text->find(name); at != std::string::npos;
       at = text->find(name, at + value.size())) {
    text->replace(at, name.size(), value);
  }
}

}  // namespace

std::string usage_text(
    std::string_view usage_template,
    std::span<const std::pair<std::string_view, std::string>> fields) {
  std::string usage(usage_template);
  fill_in("{meaning options}", std::string(kMeaningOptionsUsage), &usage);
  fill_in("{score options}", score_options_usage(), &usage);
  const TuneMeaning defaults;
  fill_in("{tempos}", range_text(kMinTempo, kMaxTempo), &usage);
  fill_in("{tempo}", std::to_string(defaults.tempo), &usage);
  fill_in("{octaves}", octave_range(), &usage);
  fill_in("{octave}", std::to_string(kDefaultOctave), &usage);
  fill_in("{pitches}", pitch_range(), &usage);
  fill_in("{transposes}", range_text(-kMaxTranspose, kMaxTranspose), &usage);
  for (const auto& [name, value] : fields) fill_in(name, value, &usage);
  return usage;
}

bool parse_int(std::string_view text, int low, int high, int* value) {
  // from_chars takes no '+', which a transposition upward may have.
  if (low < 0 && text.size() > 1 && text[0] == '+' && text[1] != '-') {
    text.remove_prefix(1);
  }
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, *value);
  return error == std::errc() && end == last && *value >= low && *value <= high;
}

TuneMeaning MeaningParse::settle(std::optional<Key> key) const {
  TuneMeaning settled = meaning;
  settled.letters = letter_meanings(
      octave, maps, letters_follow_key ? key : std::optional<Key>());
  for (const auto& [letter, pitch] : maps) {
    if (named_flat[static_cast<unsigned char>(letter)]) {
      settled.letters.set(letter, pitch, /*flat=*/true);
    }
  }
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
       if (!parse_octave(value, &octave)) return false;
       parse->octave = octave;
       return true;
     },
     "bad octave", octave_range},
    {"--map",
     [](std::string_view value, MeaningParse* parse) {
       char letter = 0;
       int pitch = 0;
       bool flat = false;
       if (!parse_map(value, &letter, &pitch, &flat)) return false;
       parse->maps.emplace_back(letter, pitch);
       parse->named_flat[static_cast<unsigned char>(letter)] = flat;
       return true;
     },
     "bad map", map_hint},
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
    {"--letters",
     [](std::string_view value, MeaningParse* parse) {
       return set_choice(value, "key", "absolute", &parse->letters_follow_key);
     },
     "bad value", [] { return std::string("use key or absolute"); }},
}};

const MeaningOption* find_meaning_option(std::string_view name) {
  for (const MeaningOption& option : kMeaningOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string bad_value_text(std::string_view problem, std::string_view name,
                           std::string_view value, const std::string& hint) {
  return std::string(problem) + " in '" + std::string(name) + " " +
         std::string(value) + "'; " + hint;
}

}  // namespace songentry
