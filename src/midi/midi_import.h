// What a score of a MIDI file's tune needs beyond its notes, taken from
// the file, so that songimport needs no option and a tune header keeps
// the tune's meaning for songexport:
//
// - the key: the first key signature (of the tracks in order at its
//   tick), in minor when it says so or when, saying major, the melody ends
//   on the tonic of its relative minor (MuseScore writes every key as
//   major: a tune ends on its tonic); without one, the major key whose
//   signature needs the fewest accidentals for the melody (as songexport
//   chooses one);
// - the meter: the first time signature; a first one that lasts exactly
//   one bar of its own and is shorter than the one after it is a pickup
//   (as songexport and MuseScore write one), and the one after it is the
//   meter (LilyPond writes no signature for a pickup: its pickup is
//   lost);
// - the tempo: the first tempo event, in whole beats a minute, or MIDI's
//   120 without one;
// - the title: the first track name that is not empty, its line breaks and
//   other control bytes made spaces;
// - the instrument: the first program change of the part read.
//
// The letters then follow the key (letter_choice.h), in the octave that
// gives most notes A to G and a to g, and each pitch left over gets a free
// letter.
#ifndef SONGENTRY_MIDI_IMPORT_H_
#define SONGENTRY_MIDI_IMPORT_H_

#include <optional>
#include <string>

#include "midi/midi_melody.h"
#include "midi/midi_reader.h"
#include "score/letter_choice.h"
#include "score/score_options.h"
#include "score/tune_header.h"

namespace songentry {

// What the events of a file say of its tune, as they come.
class MidiFacts {
 public:
  explicit MidiFacts(const MelodyOptions& part) : part_(part) {}
  void take(const MidiEvent& event);

  std::optional<Key> key;
  std::optional<std::string> title;
  std::optional<int> instrument;  // 1 to 128
  std::optional<uint32_t> tempo;  // microseconds a beat
  // The first two time signatures: (tick, meter); none when a first one
  // is no meter a score can write.
  struct Signature {
    uint64_t tick;
    Meter meter;
  };
  std::optional<Signature> first_meter;
  std::optional<Signature> second_meter;
  bool meter_unwritable = false;
  // The pitch of the melody's last note, as the first pass reads it.
  std::optional<int> last_pitch;

 private:
  void take_signature(const MidiEvent& event);
  void take_program(const MidiEvent& event);

  const MelodyOptions& part_;
  int signatures_ = 0;
};

// What the import chose.
struct MidiChoice {
  std::optional<std::string> title;
  std::optional<Meter> meter;
  double pickup = 0;  // in beats
  Key key;
  bool key_from_file = false;
  bool key_given = false;  // by --key
  int tempo = 120;
  std::optional<int> instrument;
  int octave = kDefaultOctave;
  bool letters_follow_key = true;
  // The free letters chosen (the user's maps not among them).
  LetterMap maps;
  // The pitches no free letter was left for.
  std::vector<int> left_over;
};

// Chooses from what the first pass learnt: `facts`, and `counts` of the
// melody's pitches; `options` as the user gave them win (an octave, maps,
// a key, --letters when `letters_given`, an --unknown when `unknown_given`,
// which leaves pitches without a letter to it).
MidiChoice choose_for_import(const MidiFacts& facts, const PitchCounts& counts,
                             const MelodyOptions& options, bool unknown_given,
                             bool letters_given, const MidiDivision& division);

// The first pass over the file `reader` has opened: learns what the
// choice needs and makes it into *choice. Returns false as read_melody
// does.
bool choose_from_file(MidiReader* reader, const MelodyOptions& options,
                      bool unknown_given, bool letters_given,
                      MidiChoice* choice, MelodyCounts* counts,
                      std::string* err, MidiError* error);

// The melody options of the second pass: the user's, with the choice's
// octave, key and free letters.
MelodyOptions options_for_choice(const MidiChoice& choice,
                                 const MelodyOptions& options);

// Adds the choice to `header` (score/tune_header.h), in the long options'
// words ("title ...", "meter 6/8", "pickup 1", "key G", "tempo 120",
// "instrument 1", "letters key", "octave 5", "map X=C#5"), each where no
// line gives its option yet (the command line's win); the user's maps and
// then the free letters.
void add_choice_to_header(const MidiChoice& choice,
                          const MelodyOptions& options, TuneHeader* header);

// The one line that says what was chosen: "key G, meter 6/8, 2 pitches
// mapped: X=C#5 Y=G#4".
std::string choice_summary(const MidiChoice& choice);

}  // namespace songentry

#endif  // SONGENTRY_MIDI_IMPORT_H_
