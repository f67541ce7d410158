// The meaning songexport gives to a song: songentry stores a letter and a
// delay per note and leaves them uninterpreted; here a letter becomes a
// pitch or a rest and a delay a length in time.
//
// By default the letters A to G are the notes of octave 4 in scientific
// pitch (C4 is MIDI note 60, A4 440 Hz, equal temperament) and a to g those
// of octave 5, as in ABC notation. Any other letter is a rest of the same
// length, unless the user says otherwise (a map, or another policy for
// letters without a meaning).
//
// A delay is the note's length in beats, or in milliseconds. Notes follow
// one another: a note starts where the one before it ends. Times are kept
// as sums of the delays as read, so each note's start and end are exact and
// every format rounds end times, never lengths, and so never drifts.
#ifndef SONGENTRY_TUNE_H_
#define SONGENTRY_TUNE_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "songfile/note.h"

namespace songentry {

// A letter's meaning: a MIDI note number (0 to kMaxPitch), or one of these.
inline constexpr int kMaxPitch = 127;
inline constexpr int kRest = -1;
inline constexpr int kNoMeaning = -2;

enum class UnknownLetters { kAsRest, kSkip, kError };
enum class DelayUnit { kBeats, kMilliseconds };

// The octaves that keep both the upper- and the lower-case letters within
// MIDI's range.
inline constexpr int kMinOctave = -1;
inline constexpr int kMaxOctave = 7;
// The octave of the upper-case letters unless the user names one.
inline constexpr int kDefaultOctave = 4;
// The tempo range in beats per minute; a MIDI tempo (microseconds per beat
// in 24 bits) holds all of it.
inline constexpr int kMinTempo = 4;
inline constexpr int kMaxTempo = 1000;
// The longest tune written, in beats: 2^24, about 194 days at 60 beats per
// minute, so that no format's counts overflow.
inline constexpr int kMaxTuneBeats = 1 << 24;

// What each of the 256 letters means.
class LetterMeanings {
 public:
  // The default meaning with the upper-case letters in `octave`.
  explicit LetterMeanings(int octave);
  LetterMeanings() : LetterMeanings(kDefaultOctave) {}
  // `flat`: the pitch was named with a flat (Bb3), which a score without
  // a key signature keeps.
  void set(char letter, int meaning, bool flat = false) {
    table_[static_cast<unsigned char>(letter)] = static_cast<int16_t>(meaning);
    flats_[static_cast<unsigned char>(letter)] = flat;
  }
  int of(char letter) const {
    return table_[static_cast<unsigned char>(letter)];
  }
  bool named_flat(char letter) const {
    return flats_[static_cast<unsigned char>(letter)];
  }

 private:
  std::array<int16_t, 256> table_;
  std::bitset<256> flats_;
};

struct TuneMeaning {
  LetterMeanings letters;
  UnknownLetters unknown = UnknownLetters::kAsRest;
  DelayUnit unit = DelayUnit::kBeats;
  int tempo = 60;  // beats per minute
  // Semitones added to every pitch before anything else is made of it.
  int transpose = 0;
  // The program that holds a tune to kMaxTuneBeats, and what it does with
  // one, as the refusal of a longer tune names it.
  std::string_view longest_tune = "songexport writes";
};

struct TuneNote {
  double start;  // in beats from the start of the tune
  double end;
  int pitch;  // a MIDI note number, or kRest
  char letter;
};

struct Tune {
  // The notes, rests included, in order; empty when the tune's notes are
  // read in passes over the song file instead (see tune_passes.h).
  std::vector<TuneNote> notes;
  // How many notes the tune has, rests included, and how many of them sound
  // each pitch: the same whether or not `notes` holds them.
  uint64_t note_count = 0;
  std::array<uint64_t, kMaxPitch + 1> pitch_counts{};
  int tempo = 60;
  DelayUnit unit = DelayUnit::kBeats;
  double end = 0;  // the tune's length in beats
  // How many notes of each letter were taken as a rest, or dropped, for
  // want of a meaning.
  std::array<uint64_t, 256> unknown_counts{};
  // Notes dropped because their delay was zero, negative or not finite.
  uint64_t bad_delays = 0;

  static double seconds(double beats, int tempo) {
    return beats * 60.0 / tempo;
  }
  double seconds(double beats) const { return seconds(beats, tempo); }
};

// Builds a tune note by note.
class TuneBuilder {
 public:
  // Keeps the notes in tune().notes unless `keep_notes` is false.
  explicit TuneBuilder(const TuneMeaning& meaning, bool keep_notes = true);

  // Adds the next note of the song. Returns false, with *err saying why,
  // when the note is refused: a letter without a meaning under
  // UnknownLetters::kError, a pitch that the transposition takes out of
  // MIDI's range, or a tune that grows beyond kMaxTuneBeats. Otherwise, when
  // the note is part of the tune, *added (if given) is it.
  bool add(const Note& note, std::string* err,
           std::optional<TuneNote>* added = nullptr);
  Tune& tune() { return tune_; }

 private:
  double beats_at(double elapsed) const;

  TuneMeaning meaning_;
  bool keep_notes_;
  Tune tune_;
  // The sum of the delays so far, in the delays' own unit.
  double elapsed_ = 0;
  uint64_t notes_seen_ = 0;
};

// Scientific pitch names: "C4" is 60, "C#4" and "Db4" 61, "C-1" 0, "G9" 127.
// Sharps are shown as '#'.
std::string pitch_name(int pitch);
// Reads a pitch for a map: a name as above (with '#' or 'b'), a MIDI note
// number 0 to 127, or "rest" (kRest). Returns false if `text` is none.
// *flat (if given) says whether the name has a flat.
bool parse_pitch(std::string_view text, int* pitch, bool* flat = nullptr);

// The frequency of a MIDI note number in hertz, A4 being 440.
double pitch_frequency(int pitch);

}  // namespace songentry

#endif  // SONGENTRY_TUNE_H_
