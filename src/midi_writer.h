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
//   00 FF 51 03 TT TT TT   the tempo, in microseconds per beat
//   dd 90 PP 60            note on, channel 1, velocity 96
//   dd 80 PP 40            note off, channel 1, release velocity 64
//   dd FF 01 00            an empty text event, only to carry time across a
//                          gap longer than one delta can hold (0x0FFFFFFF)
//   dd FF 2F 00            end of track, at the end of the tune
//
// A rest is the time between a note's off and the next note's on; a tune
// that ends with a rest ends its track that much after the last note.
//
// 960 ticks per beat make halves, quarters down to 1/64 of a beat, and
// triplets and quintuplets of them, whole ticks. Each note's start and end
// tick is its exact time in beats rounded to the nearest tick, so rounding
// never adds up along the tune. A note shorter than half a tick can end on
// the tick it starts.
#ifndef SONGENTRY_MIDI_WRITER_H_
#define SONGENTRY_MIDI_WRITER_H_

#include <cstdint>
#include <string>

#include "tune.h"

namespace songentry {

inline constexpr int kMidiTicksPerBeat = 960;
inline constexpr uint32_t kMidiMaxDelta = 0x0FFFFFFF;
inline constexpr int kMidiVelocity = 96;

std::string midi_file(const Tune& tune);

}  // namespace songentry

#endif  // SONGENTRY_MIDI_WRITER_H_
