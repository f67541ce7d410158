#include "score/tune.h"

#include <charconv>
#include <cmath>

namespace songentry {
namespace {

// Semitones above C of the letters C D E F G A B, by letter - 'A'.
constexpr std::array<int, 7> kSemitoneOfLetter = {9, 11, 0, 2, 4, 5, 7};
constexpr int kSemitonesPerOctave = 12;

// The MIDI note number of `letter` (A to G) in `octave`.
int note_number(char letter, int octave) {
  return (octave + 1) * kSemitonesPerOctave + kSemitoneOfLetter[letter - 'A'];
}

}  // namespace

LetterMeanings::LetterMeanings(int octave) {
  table_.fill(kNoMeaning);
  for (char letter = 'A'; letter <= 'G'; ++letter) {
    set(letter, note_number(letter, octave));
    set(static_cast<char>(letter - 'A' + 'a'), note_number(letter, octave + 1));
  }
}

TuneBuilder::TuneBuilder(const TuneMeaning& meaning, bool keep_notes)
    : meaning_(meaning), keep_notes_(keep_notes) {
  tune_.tempo = meaning.tempo;
  tune_.unit = meaning.unit;
}

double TuneBuilder::beats_at(double elapsed) const {
  if (meaning_.unit == DelayUnit::kBeats) return elapsed;
  return elapsed * meaning_.tempo / 60000.0;
}

bool TuneBuilder::add(const Note& note, std::string* err,
                      std::optional<TuneNote>* added) {
  if (added != nullptr) added->reset();
  ++notes_seen_;
  if (!std::isfinite(note.delay) || note.delay <= 0) {
    ++tune_.bad_delays;
    return true;
  }
  int pitch = meaning_.letters.of(note.letter);
  if (pitch == kNoMeaning) {
    auto& count = tune_.unknown_counts[static_cast<unsigned char>(note.letter)];
    ++count;
    switch (meaning_.unknown) {
      case UnknownLetters::kAsRest:
        pitch = kRest;
        break;
      case UnknownLetters::kSkip:
        return true;
      case UnknownLetters::kError:
        *err = "note " + std::to_string(notes_seen_) + " has the letter '";
        append_shown_letter(note.letter, err);
        *err += "', which has no pitch (see --map and --unknown)";
        return false;
    }
  }
  if (pitch != kRest && meaning_.transpose != 0) {
    const int moved = pitch + meaning_.transpose;
    if (moved < 0 || moved > kMaxPitch) {
      *err = "note " + std::to_string(notes_seen_) + ", " + pitch_name(pitch) +
             ", transposed by " + std::to_string(meaning_.transpose) +
             " semitones is outside MIDI's pitches 0 to " +
             std::to_string(kMaxPitch);
      return false;
    }
    pitch = moved;
  }
  const double start = beats_at(elapsed_);
  const double elapsed = elapsed_ + static_cast<double>(note.delay);
  const double end = beats_at(elapsed);
  if (end > kMaxTuneBeats) {
    *err = "note " + std::to_string(notes_seen_) + " ends past " +
           std::to_string(kMaxTuneBeats) + " beats, the longest tune " +
           std::string(meaning_.longest_tune);
    return false;
  }
  elapsed_ = elapsed;
  tune_.end = end;
  const TuneNote tune_note{start, end, pitch, note.letter};
  ++tune_.note_count;
  if (pitch != kRest) ++tune_.pitch_counts[pitch];
  if (keep_notes_) tune_.notes.push_back(tune_note);
  if (added != nullptr) *added = tune_note;
  return true;
}

std::string pitch_name(int pitch) {
  static constexpr std::array<const char*, kSemitonesPerOctave> kNames = {
      "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(kNames[pitch % kSemitonesPerOctave]) +
         std::to_string(pitch / kSemitonesPerOctave - 1);
}

bool parse_pitch(std::string_view text, int* pitch, bool* flat) {
  if (flat != nullptr) *flat = false;
  if (text == "rest") {
    *pitch = kRest;
    return true;
  }
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value > kMaxPitch) return false;
    *pitch = value;
    return true;
  }
  if (text.empty() || text[0] < 'A' || text[0] > 'G') return false;
  int semitone = kSemitoneOfLetter[text[0] - 'A'];
  ++first;
  if (first != last && (*first == '#' || *first == 'b')) {
    semitone += *first == '#' ? 1 : -1;
    ++first;
  }
  // An octave is one digit, or -1.
  int octave = 0;
  auto [end, error] = std::from_chars(first, last, octave);
  if (error != std::errc() || end != last || end - first > 2) return false;
  value = (octave + 1) * kSemitonesPerOctave + semitone;
  if (value < 0 || value > kMaxPitch) return false;
  *pitch = value;
  if (flat != nullptr) *flat = text[1] == 'b';
  return true;
}

double pitch_frequency(int pitch) {
  constexpr int kA4 = 69;
  constexpr double kA4Hertz = 440.0;
  return kA4Hertz * std::exp2((pitch - kA4) / 12.0);
}

}  // namespace songentry
