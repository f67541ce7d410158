#include "abc/abc_melody.h"

#include <bitset>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <string_view>

#include "score/letter_choice.h"
#include "score/letter_map.h"
#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {
namespace {

// The shortest decimal that reads back as `value`.
std::string decimal(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

float beats_of(AbcTime length) {
  return static_cast<float>(static_cast<double>(length.num) * 4.0 /
                            static_cast<double>(length.den));
}

bool minor_like(AbcMode mode) {
  return mode == AbcMode::kMinor || mode == AbcMode::kDorian ||
         mode == AbcMode::kPhrygian || mode == AbcMode::kLocrian;
}

const char* mode_name(AbcMode mode) {
  switch (mode) {
    case AbcMode::kMajor:
      return "major";
    case AbcMode::kMinor:
      return "minor";
    case AbcMode::kDorian:
      return "dorian";
    case AbcMode::kPhrygian:
      return "phrygian";
    case AbcMode::kLydian:
      return "lydian";
    case AbcMode::kMixolydian:
      return "mixolydian";
    case AbcMode::kLocrian:
      return "locrian";
  }
  return "";
}

// A pitch's name for a map line: with a flat in a key of flats (Gb5 in
// Bb major), so that a score spells it so; else as pitch_name() has it.
std::string map_pitch_name(int pitch, const Key& key) {
  std::string name = pitch_name(pitch);
  if (key.fifths >= 0 || name.size() < 2 || name[1] != '#') return name;
  const char letter = name[0] == 'G' ? 'A' : static_cast<char>(name[0] + 1);
  return std::string(1, letter) + "b" + name.substr(2);
}

// The header's lines before the maps: title, meter and pickup, tempo, key
// and letters. Returns the key.
Key header_of(const AbcTune& tune, AbcSong* song) {
  auto line = [song](std::string name, std::string value) {
    song->header.emplace_back(std::move(name), std::move(value));
  };
  if (!tune.title.empty()) line("title", tune.title);
  if (tune.meter && tune.meter->kind != AbcMeterKind::kNone) {
    const std::string meter = std::to_string(tune.meter->beats) + "/" +
                              std::to_string(tune.meter->unit);
    Meter parsed;
    if (parse_meter(meter, &parsed)) {
      line("meter", meter);
      if (tune.pickup.num != 0) line("pickup", decimal(beats_of(tune.pickup)));
    } else {
      song->notices.push_back("the meter " + meter +
                              " is not one a score takes; it is left out");
    }
  }
  const double tempo = tune.tempo.value_or(120);
  const long rounded = std::lround(tempo);
  if (rounded >= kMinTempo && rounded <= kMaxTempo) {
    line("tempo", std::to_string(rounded));
  } else {
    song->notices.push_back("the tempo of " + decimal(tempo) +
                            " quarter notes a minute is beyond " +
                            std::to_string(kMinTempo) + " to " +
                            std::to_string(kMaxTempo) + "; it is left out");
  }
  const Key key{tune.key.fifths, minor_like(tune.key.mode)};
  line("key", key_name(key));
  if (tune.key.mode != AbcMode::kMajor && tune.key.mode != AbcMode::kMinor) {
    const char* alter = tune.key.tonic_alter > 0   ? "#"
                        : tune.key.tonic_alter < 0 ? "b"
                                                   : "";
    song->notices.push_back(std::string(1, tune.key.tonic) + alter + " " +
                            mode_name(tune.key.mode) + " is written as " +
                            key_name(key) + ", the key of its signature");
  }
  line("letters", "key");
  return key;
}

// a + b, both in lowest terms, within the tune's limits.
AbcTime sum(AbcTime a, AbcTime b) {
  const int64_t common_den = std::gcd(a.den, b.den);
  AbcTime total{a.num * (b.den / common_den) + b.num * (a.den / common_den),
                a.den / common_den * b.den};
  const int64_t common = std::gcd(total.num, total.den);
  return {total.num / common, total.den / common};
}

}  // namespace

bool song_of_abc(const AbcTune& tune, AbcSong* song, std::string* err) {
  *song = AbcSong();
  const Key key = header_of(tune, song);
  // Unseen rests at the end fill a score's last bar.
  size_t end = tune.notes.size();
  while (end > 0 && tune.notes[end - 1].pitch < 0 && tune.notes[end - 1].unseen)
    --end;
  // The letters as an import chooses them (letter_choice.h): the key's, in
  // the octave that gives most notes one, and free ones for the rest.
  PitchCounts counts{};
  for (size_t i = 0; i < end; ++i) {
    if (tune.notes[i].pitch >= 0) ++counts[tune.notes[i].pitch];
  }
  const int octave = best_octave(counts, key);
  if (octave != kDefaultOctave) {
    song->header.emplace_back("octave", std::to_string(octave));
  }
  const LetterMeanings meanings = key_letter_meanings(octave, key);
  std::map<int, char> letter_of;
  for (char letter : std::string_view("CDEFGABcdefgab")) {
    if (meanings.of(letter) >= 0)
      letter_of.emplace(meanings.of(letter), letter);
  }
  PitchCounts needing{};
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    if (counts[pitch] != 0 && !letter_of.contains(pitch))
      needing[pitch] = counts[pitch];
  }
  std::bitset<256> taken;
  taken.set(static_cast<unsigned char>(kAbcRestLetter));
  const LetterChoice choice = choose_free_letters(needing, taken);
  if (!choice.left_over.empty()) {
    *err = "the tune sounds " +
           std::to_string(choice.maps.size() + choice.left_over.size()) +
           " pitches outside the key's letters, more than there are free "
           "letters (" +
           std::to_string(choice.maps.size()) + ")";
    return false;
  }
  for (const auto& [letter, pitch] : choice.maps)
    letter_of.emplace(pitch, letter);
  bool rests = false;
  for (size_t i = 0; i < end; ++i) {
    const AbcNote& note = tune.notes[i];
    if (note.pitch < 0) {
      AbcTime length = note.length;
      while (i + 1 < end && tune.notes[i + 1].pitch < 0)
        length = sum(length, tune.notes[++i].length);
      song->notes.push_back({kAbcRestLetter, beats_of(length)});
      rests = true;
      continue;
    }
    song->notes.push_back({letter_of.at(note.pitch), beats_of(note.length)});
  }
  for (const auto& [letter, pitch] : choice.maps) {
    song->header.emplace_back(
        "map", std::string(1, letter) + "=" + map_pitch_name(pitch, key));
  }
  // The rest letter means a rest by having no pitch; its map says so, and
  // keeps songexport from telling it.
  if (rests)
    song->header.emplace_back("map", std::string(1, kAbcRestLetter) + "=rest");
  song->notices.insert(song->notices.end(), tune.notices.begin(),
                       tune.notices.end());
  return true;
}

}  // namespace songentry
