#include "score/score_options.h"

#include <array>
#include <charconv>

namespace songentry {
namespace {

// The major keys' tonics on the circle of fifths, from 7 flats to 7
// sharps; a minor key's tonic is 3 fifths further on (A minor is C major).
constexpr std::array<std::string_view, 22> kTonics = {
    "Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F",  "C",  "G",  "D",  "A",
    "E",  "B",  "F#", "C#", "G#", "D#", "A#", "E#", "B#", "Fx", "Cx"};
constexpr int kFlatsOffset = 7;  // kTonics[7] is C, no accidentals

bool parse_small_int(std::string_view text, int* value) {
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, *value);
  return error == std::errc() && end == last && !text.empty() &&
         text[0] != '-' && text[0] != '+';
}

}  // namespace

bool parse_meter(std::string_view text, Meter* meter) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  int beats = 0;
  int unit = 0;
  if (!parse_small_int(text.substr(0, slash), &beats) ||
      !parse_small_int(text.substr(slash + 1), &unit)) {
    return false;
  }
  if (beats < 1 || beats > 32 || unit < 1 || unit > 32 ||
      (unit & (unit - 1)) != 0) {
    return false;
  }
  meter->beats = beats;
  meter->unit = unit;
  return true;
}

bool parse_key(std::string_view text, Key* key) {
  bool minor = false;
  if (text.size() >= 2 && text.back() == 'm') {
    minor = true;
    text.remove_suffix(1);
  }
  for (size_t i = 0; i < kTonics.size(); ++i) {
    if (kTonics[i] != text) continue;
    const int fifths = static_cast<int>(i) - kFlatsOffset - (minor ? 3 : 0);
    if (fifths < -7 || fifths > 7) return false;
    key->fifths = fifths;
    key->minor = minor;
    return true;
  }
  return false;
}

std::string key_name(const Key& key) {
  const int at = key.fifths + kFlatsOffset + (key.minor ? 3 : 0);
  return std::string(kTonics[static_cast<size_t>(at)]) + (key.minor ? "m" : "");
}

std::string key_hint() {
  return "a tonic A to G with # or b, then m for minor, such as Bb or F#m, "
         "with at most 7 sharps or flats";
}

}  // namespace songentry
