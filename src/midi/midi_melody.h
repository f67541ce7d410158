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
#include <string>
#include <vector>

#include "midi/midi_reader.h"
#include "score/letter_map.h"
#include "score/tune.h"
#include "songfile/note.h"

namespace songentry {

enum class UnknownPitches { kError, kNearest, kAsRest };

// The channel General MIDI keeps for drums.
inline constexpr int kMidiDrumChannel = 10;
inline constexpr int kMidiChannels = 16;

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
  int track = 0;    // 0: every track
  int channel = 0;  // 0: every channel but the drums'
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
};

// The melody of `song` as `options` read it. Returns false, with *err
// saying why (without the file's name), when a pitch has no letter under
// UnknownPitches::kError, or when the part chosen holds no note while the
// file holds some.
bool melody_of(const MidiSong& song, const MelodyOptions& options,
               Melody* melody, std::string* err);

// Time at a tick of the file: beats and milliseconds from its start.
class MidiClock {
 public:
  explicit MidiClock(const MidiSong& song);
  double beats(uint64_t tick) const;
  double milliseconds(uint64_t tick) const;

 private:
  struct Span {
    uint64_t tick;  // where this tempo starts
    double beats;   // at `tick`
    double milliseconds;
    uint32_t tempo;  // microseconds per beat
  };
  const Span& span_at(uint64_t tick) const;

  std::vector<Span> spans_;
  // Ticks per beat, or for SMPTE time ticks per millisecond.
  double ticks_per_beat_ = 0;
  double ticks_per_millisecond_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_MIDI_MELODY_H_
