// The options that give a song its meaning (see tune.h), shared by every
// program that sounds or writes a tune, so that each reads them by the same
// code and tells a bad value in the same words:
//   --tempo BPM  --unit beats|ms  --octave N  --map L=PITCH
//   --unknown rest|skip|error  --transpose N  --letters key|absolute
#ifndef SONGENTRY_MEANING_OPTIONS_H_
#define SONGENTRY_MEANING_OPTIONS_H_

#include <array>
#include <bitset>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "score/letter_map.h"
#include "score/tune.h"

namespace songentry {

// A whole number in LOW to HIGH; a '+' is taken when negative numbers are.
bool parse_int(std::string_view text, int low, int high, int* value);

// What the meaning options say as they are read; settle() then makes the
// letters' meanings of the octave and the maps, in the order given.
struct MeaningParse {
  TuneMeaning meaning;
  std::optional<int> octave;
  LetterMap maps;
  // The letters whose last map names the pitch with a flat (Bb3), which a
  // score spells so.
  std::bitset<256> named_flat;
  // --letters key: A to G and a to g follow the key's signature.
  bool letters_follow_key = false;

  // `key`: the tune's key (--key), which letters that follow the key take
  // their sharps and flats from; without one they follow C major, that is
  // they mean what they mean by default.
  TuneMeaning settle(std::optional<Key> key = std::nullopt) const;
};

// A program's usage text from `usage_template`: the meaning options' lines
// where it says "{meaning options}", their limits and defaults filled in,
// the score options' lines (score_options.h) where it says
// "{score options}", and each of `fields` ({name}, value) filled in too.
std::string usage_text(
    std::string_view usage_template,
    std::span<const std::pair<std::string_view, std::string>> fields);

struct MeaningOption {
  std::string_view name;
  // Applies a value; false if the value is bad.
  bool (*apply)(std::string_view value, MeaningParse* parse);
  const char* problem;  // "bad tempo"
  std::string (*hint)();
};

inline constexpr size_t kMeaningOptionCount = 7;
extern const std::array<MeaningOption, kMeaningOptionCount> kMeaningOptions;

// The option named `name`, or null.
const MeaningOption* find_meaning_option(std::string_view name);

// What a bad value of an option is told: "PROBLEM in 'NAME VALUE'; HINT".
std::string bad_value_text(std::string_view problem, std::string_view name,
                           std::string_view value, const std::string& hint);

}  // namespace songentry

#endif  // SONGENTRY_MEANING_OPTIONS_H_
