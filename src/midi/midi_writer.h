// A tune as a Standard MIDI File.
//
// The file is of format 0: a header chunk and one track chunk.
//
//   "MThd" 00 00 00 06   header chunk, 6 bytes of data
//   00 00                format 0
//   00 01                one track
//   03 C0                960 ticks per beat
//   "MTrk" LL LL LL LL   track chunk, its length big-endian
//
// The track holds, each event after a variable-length delta time (seven
// bits a byte, most significant first, the top bit set on all but the last
// byte):
//
//   00 FF 03 len text      the track's name: the title (only standard
//                          meta events: a type with no standard meaning
//                          breaks readers such as python3-mido)
//   00 FF 58 04 nn dd cc bb  the time signature: nn/2^dd, a click every cc
//                          MIDI clocks (24 a quarter note; 36, a dotted
//                          quarter, in 6/8, 9/8 and 12/8), 8 32nds a quarter
//   00 FF 59 02 sf mi      the key signature: sf sharps (flats below 0),
//                          mi 1 for minor
//   00 FF 51 03 TT TT TT   the tempo, in microseconds per beat
//   00 C0 pp               program change, channel 1: the instrument
//   dd 90 PP 60            note on, channel 1, velocity 96
//   dd 80 PP 40            note off, channel 1, release velocity 64
//   dd FF 01 00            an empty text event, only to carry time across a
//                          gap longer than one delta can hold (0x0FFFFFFF)
//   dd FF 2F 00            end of track, at the end of the tune
//
// A pickup is a first bar with a time signature of its own (1/4 before a
// 3/4 tune), the meter's following at its end, where the pickup is a
// whole number of 1/8 beats (a 32nd note); a notation program then starts
// the bars where the score does.
//
// A rest is the time between a note's off and the next note's on; a tune
// that ends with a rest ends its track that much after the last note.
//
// 960 ticks per beat make halves, quarters down to 1/64 of a beat, and
// triplets and quintuplets of them, whole ticks. Each note's start and end
// tick is its exact time in beats rounded to the nearest tick, so rounding
// never adds up along the tune. A note never ends on the tick it starts,
// which readers take as no note at all: one shorter than half a tick is
// lengthened to one tick, and counted. Events never go back in time: a
// note that would start before the one before it ends (one tick at most,
// for each lengthened note before it) starts where that one ends.
#ifndef SONGENTRY_MIDI_WRITER_H_
#define SONGENTRY_MIDI_WRITER_H_

#include <cstdint>
#include <string>

#include "base/byte_sink.h"
#include "score/score.h"
#include "score/tune.h"
#include "score/tune_passes.h"

namespace songentry {

inline constexpr int kMidiTicksPerBeat = 960;
inline constexpr uint32_t kMidiMaxDelta = 0x0FFFFFFF;
inline constexpr int kMidiVelocity = 96;

// The header chunk and the track chunk's head, for a track of
// `track_bytes`.
std::string midi_head(uint32_t track_bytes);

// Writes the track's bytes note by note, appending them to *out, which the
// caller may empty at any time: the meta events first, then each note, the
// end of track at `end` (beats) last. The same notes give the same bytes,
// so a pass that only counts them tells midi_head the length.
class MidiTrack {
 public:
  MidiTrack(const Score& score, std::string* out);
  void add(const TuneNote& note);
  void finish(double end);
  // How many notes were lengthened to one tick so far.
  uint64_t lengthened() const { return lengthened_; }

 private:
  // Starts an event at `tick`, not before the last one: its delta, after
  // the meter's time signature when it is due, and as many empty text
  // events as the gap needs.
  void at(uint64_t tick);
  void advance(uint64_t tick);

  std::string* out_;
  uint64_t tick_ = 0;
  uint64_t lengthened_ = 0;
  // The meter's time signature until it is written, and its tick.
  std::string meter_;
  uint64_t meter_tick_ = 0;
};

// Writes the whole file into `sink` as the notes `feed` hands over are
// written (write_pass, score_writer.h): a first pass counts the track's
// bytes for the header, a second hands them over, the end of track at
// `end` (beats). *lengthened is how many notes were lengthened to one
// tick. Returns false with *err as the feed or the sink set it.
bool write_midi_file(const Score& score, const NoteFeed& feed, double end,
                     const ByteSink& sink, uint64_t* lengthened,
                     std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_MIDI_WRITER_H_
