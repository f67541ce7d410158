#include "midi/midi_import.h"

#include <charconv>
#include <cmath>

#include "score/key_spelling.h"

namespace songentry {
namespace {

constexpr int kMaxMeterBeats = 32;
constexpr int kMaxMeterUnit = 32;
constexpr int kMidiPrograms = 128;

bool writable_meter(int beats, uint32_t unit) {
  return beats >= 1 && beats <= kMaxMeterBeats && unit >= 1 &&
         unit <= kMaxMeterUnit;
}

// The shortest text that reads back as `value`.
std::string number_text(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::string clean_title(const std::string& name) {
  std::string title;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    title.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
  }
  const size_t first = title.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return title.substr(first, title.find_last_not_of(' ') - first + 1);
}

}  // namespace

void MidiFacts::take(const MidiEvent& event) {
  switch (event.kind) {
    case MidiEventKind::kKeySignature:
      if (!key && event.key >= -7 && event.key <= 7 && event.velocity <= 1) {
        key = Key{event.key, event.velocity == 1};
      }
      break;
    case MidiEventKind::kTimeSignature:
      take_signature(event);
      break;
    case MidiEventKind::kTempo:
      if (!tempo) tempo = event.tempo;
      break;
    case MidiEventKind::kTrackName:
      if (!title) {
        std::string cleaned = clean_title(event.text);
        if (!cleaned.empty()) title = std::move(cleaned);
      }
      break;
    case MidiEventKind::kProgram:
      take_program(event);
      break;
    default:
      break;
  }
}

void MidiFacts::take_signature(const MidiEvent& event) {
  ++signatures_;
  if (signatures_ > 2) return;
  if (!writable_meter(event.key, event.tempo)) {
    if (signatures_ == 1) meter_unwritable = true;
    return;
  }
  const Signature signature{event.tick,
                            Meter{event.key, static_cast<int>(event.tempo)}};
  if (signatures_ == 1) {
    first_meter = signature;
  } else {
    second_meter = signature;
  }
}

void MidiFacts::take_program(const MidiEvent& event) {
  const bool in_part = (part_.track == 0 || event.track == part_.track) &&
                       (part_.channel != 0 ? event.channel == part_.channel
                                           : event.channel != kMidiDrumChannel);
  if (!instrument && in_part && event.key < kMidiPrograms) {
    instrument = event.key + 1;
  }
}

namespace {

// The meter and the pickup the file's first two time signatures give.
void choose_meter(const MidiFacts& facts, const MidiDivision& division,
                  MidiChoice* choice) {
  if (!facts.first_meter || facts.first_meter->tick != 0) return;
  choice->meter = facts.first_meter->meter;
  const auto& second = facts.second_meter;
  const Meter& first = facts.first_meter->meter;
  if (!second || division.ticks_per_beat == 0) return;
  // Beats (quarter notes) of a bar, times the division: a bar in ticks.
  const auto whole_ticks = [&division](const Meter& meter) {
    return static_cast<uint64_t>(4 * meter.beats) *
           static_cast<uint64_t>(division.ticks_per_beat);
  };
  const auto bar_ticks = [&whole_ticks](const Meter& meter) {
    return whole_ticks(meter) / static_cast<uint64_t>(meter.unit);
  };
  const bool exact =
      whole_ticks(first) % static_cast<uint64_t>(first.unit) == 0;
  if (exact && second->tick == bar_ticks(first) &&
      bar_ticks(first) < bar_ticks(second->meter)) {
    choice->meter = second->meter;
    choice->pickup =
        static_cast<double>(second->tick) / division.ticks_per_beat;
  }
}

}  // namespace

MidiChoice choose_for_import(const MidiFacts& facts, const PitchCounts& counts,
                             const MelodyOptions& options, bool unknown_given,
                             bool letters_given, const MidiDivision& division) {
  MidiChoice choice;
  choice.title = facts.title;
  choice.instrument = facts.instrument;
  if (facts.tempo) {
    const long bpm = std::lround(60e6 / *facts.tempo);
    choice.tempo =
        static_cast<int>(std::clamp<long>(bpm, kMinTempo, kMaxTempo));
  }
  choose_meter(facts, division, &choice);
  choice.letters_follow_key = !letters_given || options.letters_follow_key;
  if (options.key) {
    choice.key = *options.key;
    choice.key_given = true;
  } else if (facts.key) {
    choice.key = *facts.key;
    choice.key_from_file = true;
    // A signature in major whose tune ends on the tonic of its relative
    // minor is that minor key: MuseScore writes every key as major.
    const int minor_tonic = ((7 * choice.key.fifths + 9) % 12 + 12) % 12;
    if (!choice.key.minor && facts.last_pitch &&
        *facts.last_pitch % 12 == minor_tonic) {
      choice.key.minor = true;
    }
  } else {
    choice.key = fewest_accidentals_key(counts);
  }
  choice.octave = options.octave.value_or(
      best_octave(counts, choice.letters_follow_key ? choice.key : Key{}));
  if (unknown_given) return choice;
  // The pitches no letter stands for yet.
  LetterMeanings meanings = choice.letters_follow_key
                                ? key_letter_meanings(choice.octave, choice.key)
                                : LetterMeanings(choice.octave);
  std::bitset<256> taken;
  taken[static_cast<unsigned char>(options.rest_letter)] = true;
  for (const auto& [letter, pitch] : options.maps) {
    meanings.set(letter, pitch);
    taken[static_cast<unsigned char>(letter)] = true;
  }
  std::bitset<kMaxPitch + 1> has_letter;
  for (int letter = 0; letter < 256; ++letter) {
    const int pitch = meanings.of(static_cast<char>(letter));
    if (pitch >= 0) has_letter.set(static_cast<size_t>(pitch));
  }
  PitchCounts needing{};
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    if (!has_letter.test(static_cast<size_t>(pitch))) {
      needing[static_cast<size_t>(pitch)] = counts[static_cast<size_t>(pitch)];
    }
  }
  LetterChoice letters = choose_free_letters(needing, taken);
  choice.maps = std::move(letters.maps);
  choice.left_over = std::move(letters.left_over);
  return choice;
}

bool choose_from_file(MidiReader* reader, const MelodyOptions& options,
                      bool unknown_given, bool letters_given,
                      MidiChoice* choice, MelodyCounts* counts,
                      std::string* err, MidiError* error) {
  MidiFacts facts(options);
  PitchCounts pitches{};
  if (!read_melody(
          reader, options,
          [&facts](const MidiEvent& event) { facts.take(event); },
          [&pitches, &facts](const MelodyStretch& stretch) {
            if (stretch.pitch >= 0) {
              ++pitches[static_cast<size_t>(stretch.pitch)];
            }
            if (stretch.pitch >= 0) facts.last_pitch = stretch.pitch;
          },
          counts, err, error)) {
    return false;
  }
  *choice = choose_for_import(facts, pitches, options, unknown_given,
                              letters_given, reader->division());
  return true;
}

MelodyOptions options_for_choice(const MidiChoice& choice,
                                 const MelodyOptions& options) {
  MelodyOptions chosen = options;
  chosen.octave = choice.octave;
  chosen.letters_follow_key = choice.letters_follow_key;
  chosen.key = choice.key;
  chosen.maps.insert(chosen.maps.end(), choice.maps.begin(), choice.maps.end());
  return chosen;
}

void add_choice_to_header(const MidiChoice& choice,
                          const MelodyOptions& options, TuneHeader* header) {
  // What the command line gave stays as it gave it.
  const auto line = [header](std::string_view name, const std::string& value) {
    if (!header->has(name)) header->add(name, value);
  };
  if (choice.title) line("title", *choice.title);
  if (choice.meter) {
    line("meter", std::to_string(choice.meter->beats) + "/" +
                      std::to_string(choice.meter->unit));
  }
  if (choice.pickup > 0) line("pickup", number_text(choice.pickup));
  line("key", key_name(choice.key));
  line("tempo", std::to_string(choice.tempo));
  if (choice.instrument) line("instrument", std::to_string(*choice.instrument));
  if (options.unit == DelayUnit::kMilliseconds) line("unit", "ms");
  if (choice.letters_follow_key) line("letters", "key");
  if (choice.octave != kDefaultOctave) {
    line("octave", std::to_string(choice.octave));
  }
  for (const auto& map : options.maps) header->add("map", maps_text({map}));
  for (const auto& map : choice.maps) header->add("map", maps_text({map}));
}

std::string choice_summary(const MidiChoice& choice) {
  std::string summary = "key " + key_name(choice.key);
  if (!choice.key_from_file && !choice.key_given) {
    summary += " (fewest accidentals)";
  }
  if (choice.meter) {
    summary += ", meter " + std::to_string(choice.meter->beats) + "/" +
               std::to_string(choice.meter->unit);
  }
  if (choice.pickup > 0) summary += ", pickup " + number_text(choice.pickup);
  if (choice.octave != kDefaultOctave) {
    summary += ", octave " + std::to_string(choice.octave);
  }
  const size_t mapped = choice.maps.size();
  summary += ", ";
  summary += mapped == 0 ? std::string("no pitch mapped")
                         : std::to_string(mapped) +
                               (mapped == 1 ? " pitch" : " pitches") +
                               " mapped: " + maps_text(choice.maps);
  return summary;
}

}  // namespace songentry
