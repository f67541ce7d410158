// What a score needs beyond the notes: its title, meter, pickup, key,
// instrument and how a piano roll labels its notes. The same options hold
// for every format that writes them (ABC, MusicXML, MIDI, SVG).
#ifndef SONGENTRY_SCORE_OPTIONS_H_
#define SONGENTRY_SCORE_OPTIONS_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace songentry {

struct Meter {
  int beats = 4;  // the numerator: 1 to 32
  int unit = 4;   // the denominator: 1, 2, 4, 8, 16 or 32
};

// A key signature: `fifths` sharps (above 0) or flats (below 0), -7 to 7,
// in major or minor. C major and A minor are both 0.
struct Key {
  int fifths = 0;
  bool minor = false;
};

enum class RollLabel { kLetter, kPitch };

struct ScoreOptions {
  // The title; when absent, the song file's name without its folder and
  // its extension.
  std::optional<std::string> title;
  Meter meter;
  // The length of a first bar shorter than the meter's, in beats; 0 for
  // none.
  double pickup = 0;
  // The key; when absent, the major key whose signature needs the fewest
  // accidentals for the pitches the tune sounds (C on a tie).
  std::optional<Key> key;
  int instrument = 1;  // a General MIDI program, 1 to 128
  RollLabel label = RollLabel::kPitch;
};

inline constexpr int kMaxTranspose = 48;
inline constexpr int kMinInstrument = 1;
inline constexpr int kMaxInstrument = 128;

// "N/D" with N 1 to 32 and D a power of two 1 to 32.
bool parse_meter(std::string_view text, Meter* meter);
// A key's name: a tonic (A to G, with '#' or 'b'), then 'm' for minor, as
// in "C", "Bb", "F#m", "Ebm". Only keys with at most 7 sharps or flats are
// keys: "D#" (9 sharps) is not, "Cb" (7 flats) is.
bool parse_key(std::string_view text, Key* key);
// The key's name as parse_key reads it: the tonic as its signature spells
// it ("Bb", not "A#").
std::string key_name(const Key& key);
// What a bad key is told.
std::string key_hint();

// A score option (--title TEXT and the like), read by every program that
// writes or shows a score or keeps a tune's header (tune_header.h) by this
// one table, so that each tells a bad value in the same words. An option
// added here is an option of songexport, songview and songimport and a line
// of a tune header with no other change.
struct ScoreOption {
  std::string_view name;  // "--title"
  // Applies a value; false if the value is bad.
  bool (*apply)(std::string_view value, ScoreOptions* options);
  const char* problem;  // "bad meter"; empty where no value is bad
  std::string (*hint)();
};

inline constexpr size_t kScoreOptionCount = 6;
extern const std::array<ScoreOption, kScoreOptionCount> kScoreOptions;

// The option named `name` ("--key"), or null.
const ScoreOption* find_score_option(std::string_view name);

// The General MIDI programs, said of a bad --instrument and in --help.
std::string instrument_range();

// What is wrong with options that are each good alone, once all are read:
// a pickup not shorter than a bar of the meter, or one too short for a
// score to show; empty when nothing is.
std::string score_options_problem(const ScoreOptions& options);

// The score options' lines of a usage text, which usage_text
// (meaning_options.h) puts where a template says "{score options}".
std::string score_options_usage();

}  // namespace songentry

#endif  // SONGENTRY_SCORE_OPTIONS_H_
