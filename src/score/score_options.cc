#include "score/score_options.h"

#include <array>
#include <charconv>
#include <cmath>

#include "score/bar_layout.h"
#include "score/letter_map.h"
#include "score/meaning_options.h"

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

std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

// The score options' lines of a usage text, with a name in braces where a
// limit goes.
constexpr std::string_view kScoreOptionsUsage =
    "  --title TEXT      the title (default: FILE's name without its folder\n"
    "                    and extension; none for standard input)\n"
    "  --meter N/D       the time signature (default 4/4); a beat is a "
    "quarter\n"
    "                    note\n"
    "  --pickup BEATS    the length of a shorter first bar (default 0: "
    "none)\n"
    "  --key KEY         C, G, D, F, Bb, Am, F#m ... (default: the major key\n"
    "                    needing the fewest accidentals for the tune, C on "
    "a\n"
    "                    tie); sharps or flats follow it\n"
    "  --instrument N    the General MIDI program, {instruments} (default "
    "1),\n"
    "                    in MIDI and MusicXML\n"
    "  --label letter|pitch\n"
    "                    what the piano roll writes in each note (default\n"
    "                    pitch)\n";

bool parse_number(std::string_view value, double* number) {
  const char* last = value.data() + value.size();
  auto [end, error] = std::from_chars(value.data(), last, *number);
  return error == std::errc() && end == last && std::isfinite(*number);
}

}  // namespace

std::string instrument_range() {
  return range_text(kMinInstrument, kMaxInstrument);
}

const std::array<ScoreOption, kScoreOptionCount> kScoreOptions = {{
    {"--title",
     [](std::string_view value, ScoreOptions* options) {
       options->title = std::string(value);
       return true;
     },
     "", [] { return std::string(); }},
    {"--meter",
     [](std::string_view value, ScoreOptions* options) {
       return parse_meter(value, &options->meter);
     },
     "bad meter",
     [] {
       return std::string(
           "N/D, N 1 to 32 beats of the note 1/D, D 1, 2, 4, 8, 16 or 32");
     }},
    {"--pickup",
     [](std::string_view value, ScoreOptions* options) {
       double beats = 0;
       if (!parse_number(value, &beats) || beats < 0) return false;
       options->pickup = beats;
       return true;
     },
     "bad pickup",
     [] {
       return std::string("a number of beats, 0 or more and less than a bar");
     }},
    {"--key",
     [](std::string_view value, ScoreOptions* options) {
       Key key;
       if (!parse_key(value, &key)) return false;
       options->key = key;
       return true;
     },
     "unknown key", key_hint},
    {"--instrument",
     [](std::string_view value, ScoreOptions* options) {
       return parse_int(value, kMinInstrument, kMaxInstrument,
                        &options->instrument);
     },
     "bad instrument",
     [] { return "a General MIDI program number, " + instrument_range(); }},
    {"--label",
     [](std::string_view value, ScoreOptions* options) {
       if (value != "letter" && value != "pitch") return false;
       options->label =
           value == "letter" ? RollLabel::kLetter : RollLabel::kPitch;
       return true;
     },
     "bad label", [] { return std::string("use letter or pitch"); }},
}};

const ScoreOption* find_score_option(std::string_view name) {
  for (const ScoreOption& option : kScoreOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string score_options_problem(const ScoreOptions& options) {
  const Meter& meter = options.meter;
  const double bar = 4.0 * meter.beats / meter.unit;
  // A score shows the pickup to the grid: one that rounds to nothing or
  // to a whole bar would be left out of it without a word.
  const double pickup = options.pickup;
  const std::string grid = "1/" + std::to_string(kGridPerBeat) + " of a beat";
  const std::string shown = "a pickup of " + shortest(pickup) + " beats";
  if (pickup >= bar || grid_units(pickup) >= grid_units(bar)) {
    return shown + " is not shorter than a bar of " +
           std::to_string(meter.beats) + "/" + std::to_string(meter.unit) +
           " (" + shortest(bar) + " beats)" +
           (pickup < bar ? " once rounded to " + grid : "");
  }
  if (pickup > 0 && grid_units(pickup) == 0) {
    return shown + " rounds to none: a score shows lengths to " + grid;
  }
  return std::string();
}

std::string score_options_usage() {
  std::string usage(kScoreOptionsUsage);
  const std::string_view name = "{instruments}";
  usage.replace(usage.find(name), name.size(), instrument_range());
  return usage;
}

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
