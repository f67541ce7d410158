// The melody of a Standard MIDI File as song notes: the reverse of the
// meaning songexport gives them (tune.h).
//
// The part: every track and channel but channel 10, which General MIDI
// keeps for drums; a track or a channel chosen narrows it (channel 10 is
// read only when chosen).
//
// The melody: at every moment the highest note of the part sounding then;
// of two notes of one pitch, the one struck later. A note is a song note
// for as long as it is the highest; a lower note held on under a higher
// one comes back as a note of its own when the higher one ends. A note
// that is never the highest is dropped, and counted; so is a note of no
// length (its off on the tick of its on), counted apart: it never sounds.
// Where no note of the part sounds, from the start of the file to the
// latest end of a track, the melody holds a rest.
//
// Notation programs' gaps: a silence or an overlap shorter than
// kNotationGap (in beats) between two notes of the melody is none: the
// note before lasts until the next one starts (MuseScore ends its notes a
// tick early, abc2midi starts them a tick late). So does a silence that
// short after the last note, and one before the first is dropped. Before a
// rest, the note before ends as much later as the last such gap between
// notes was long: the program leaves it there too, at the note's end
// (MuseScore) or at the next note's start (abc2midi).
//
// Played music (--quantize): every start and end of a note is moved to
// the nearest point of the grid (by default sixteenths and eighth-note
// triplets, the nearer of the two). A silence after a note shorter than
// half of the note's sounding length is the note let go early (a player
// holds a note 70 to 100 % of its length), and the note lasts until the
// next starts; a longer one is a rest, from the note's written end to the
// next start: of the points of the grid that make what the note was held
// 70 to 100 % of its length (give or take a 1/16 beat for the start), the
// plainest (a beat, then a half, a third, a quarter), the earliest of
// those as plain. A note that the grid leaves no length is dropped, and
// counted. In milliseconds, a moved time moves at the tempo of its moment.
//
// The letters: a pitch becomes the letter that means it (with letters that
// follow the key, F for F#4 in G major); the last --map
// that gives a letter the pitch wins over a default letter. A pitch no
// letter means is refused, or taken as the nearest pitch a letter means
// (the lower of two as near), or as a rest. Rests are written with the
// rest letter, one note for rests that follow one another.
//
// The delays: a song note's length in beats (ticks over ticks per beat, so
// a quarter note is 1 whatever the tempo), or in milliseconds at the
// file's tempo map, tempo events of every track taken together. In a file
// of SMPTE time, where ticks count time, a beat is one at the tempo of its
// moment. Each note's start and end are taken from its ticks, so rounding
// does not add up along the tune.
#ifndef SONGENTRY_MIDI_MELODY_H_
#define SONGENTRY_MIDI_MELODY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/midi_reader.h"
#include "score/letter_map.h"
#include "score/score_options.h"
#include "score/tune.h"
#include "songfile/note.h"

namespace songentry {

enum class UnknownPitches { kError, kNearest, kAsRest };

// The channel General MIDI keeps for drums.
inline constexpr int kMidiDrumChannel = 10;
inline constexpr int kMidiChannels = 16;
// The longest silence or overlap between two notes that is taken as none,
// in beats.
inline constexpr double kNotationGap = 1.0 / 32;

// A quantization grid: points every `whole_notes` of a whole note (four
// beats), and when `triplets` also at every eighth-note triplet.
struct QuantizeGrid {
  int denominator = 16;  // 1/16: sixteenths
  bool triplets = true;  // and eighth-note triplets (1/12)
  bool operator==(const QuantizeGrid&) const = default;
};

// Reads "1/N", N 1 to kMaxGridDenominator.
inline constexpr int kMaxGridDenominator = 128;
bool parse_grid(std::string_view text, QuantizeGrid* grid);

struct MelodyOptions {
  std::optional<int> octave;
  LetterMap maps;
  // --letters key: A to G and a to g follow the signature of `key` (of C
  // major when there is none).
  bool letters_follow_key = false;
  std::optional<Key> key;
  char rest_letter = 'z';
  UnknownPitches unknown = UnknownPitches::kError;
  DelayUnit unit = DelayUnit::kBeats;
  int track = 0;              // 0: every track
  int channel = 0;            // 0: every channel but the drums'
  bool notation_gaps = true;  // gaps shorter than kNotationGap are none
  std::optional<QuantizeGrid> quantize;
};

// A stretch of the melody: a pitch, or kRest, from start to end.
struct MelodyStretch {
  double start_beats = 0;
  double end_beats = 0;
  double start_ms = 0;
  double end_ms = 0;
  int pitch = kRest;
};

struct MelodyCounts {
  uint64_t dropped = 0;    // notes of the part never the highest
  uint64_t no_length = 0;  // notes of the part that end where they start
  // With a grid: notes whose start or end moved, the largest move in
  // beats, and notes the grid left no length.
  uint64_t moved = 0;
  double largest_move = 0;
  uint64_t quantized_away = 0;
};

// Reads the melody of the file `reader` has opened, from its first event:
// each event to `observe` (if given) as it comes, each stretch to `take`
// in order. Returns false, with *err saying why (without the file's name),
// when the part chosen holds no note while the file holds some, or with
// *error set when the file is refused there.
bool read_melody(MidiReader* reader, const MelodyOptions& options,
                 const std::function<void(const MidiEvent&)>& observe,
                 const std::function<void(const MelodyStretch&)>& take,
                 MelodyCounts* counts, std::string* err, MidiError* error);

// The stretches as song notes, under `options`' letters.
class MelodyLetters {
 public:
  explicit MelodyLetters(const MelodyOptions& options);
  // Takes the next stretch; hands each note to `put` once it is whole.
  void add(const MelodyStretch& stretch,
           const std::function<void(const Note&)>& put);
  void finish(const std::function<void(const Note&)>& put);
  // The pitches that had no letter, with how many stretches.
  const std::map<int, uint64_t>& unknown() const { return unknown_; }
  // What a pitch without a letter is told, under kError a refusal and
  // otherwise a notice: "no letter stands for C#4 (2 notes); ...". Empty
  // when every pitch had one.
  std::string unknown_text() const;

 private:
  std::vector<int> letters_;  // by pitch, or -1
  MelodyOptions options_;
  std::map<int, uint64_t> unknown_;
  std::optional<MelodyStretch> pending_;
  char pending_letter_ = 0;
};

// The letters' meanings `options` give.
LetterMeanings melody_letters(const MelodyOptions& options);

struct Melody {
  std::vector<Note> notes;
  uint64_t dropped = 0;    // notes of the part never the highest
  uint64_t no_length = 0;  // notes of the part that end where they start
  // Under UnknownPitches::kNearest or kAsRest, which pitches had no letter
  // and what was made of them: "no letter stands for C#4 (2 notes); taken
  // as the nearest pitch that has one". Empty when every pitch had one.
  std::string unknown;
  MelodyCounts counts;
};

// The melody of the file `bytes` as `options` read it. Returns false, with
// *err saying why (without the file's name), when the file is refused
// ("byte offset N: ..."), when a pitch has no letter under
// UnknownPitches::kError, or when the part chosen holds no note while the
// file holds some.
bool melody_of(std::string_view bytes, const MelodyOptions& options,
               Melody* melody, std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_MIDI_MELODY_H_
