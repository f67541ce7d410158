// Standard MIDI Files read back into notes, for songimport.
//
// A file is a list of chunks, each a four-byte type and a big-endian
// four-byte length, then that many bytes:
//
//   "MThd" 00 00 00 06   the header chunk first; a longer one's extra bytes
//                        are skipped
//   FF FF                format: 0 (one track) or 1 (tracks played
//                        together); 2 (independent songs) is refused
//   NN NN                the number of track chunks
//   DD DD                the time division: ticks per beat (1 to 0x7FFF),
//                        or with the top bit set SMPTE time, the high byte
//                        the frames per second negated (-24, -25, -29 for
//                        29.97 drop frame, -30) and the low byte the ticks
//                        per frame
//   "MTrk" LL LL LL LL   a track chunk, as many as the header names,
//                        counted from 1 in the order they come
//
// Chunks of any other type, before, between or after the tracks, are
// skipped; so is anything after the last track the header names.
//
// A track is a list of events, each after a delta time in ticks: a
// variable-length number, seven bits a byte, most significant first, the
// top bit set on every byte but the last, at most four bytes.
//
//   8n kk vv   note off, channel n+1, key kk
//   9n kk vv   note on; velocity 0 is a note off
//   An Bn En   two data bytes (key pressure, controller, pitch bend): skipped
//   Cn Dn      one data byte (program change, channel pressure): skipped
//   F0 LL...   F7 LL...   system exclusive, LL a variable-length count of
//              the bytes that follow: skipped
//   FF tt LL...  a meta event of type tt: 51 (tempo, three bytes of
//              microseconds per beat, not 0) and 2F (end of track) are
//              used; every other type (text, names, time and key
//              signatures...) is skipped
//
// A data byte (below 0x80) where a status is due repeats the last channel
// status ("running status"). Meta and system exclusive events do not end
// it, as players keep it across them. A data byte of a channel event must
// be below 0x80. The statuses F1 to F6 and F8 to FE have no place in a
// file.
//
// A note on opens a note of its track, channel and key; a note off ends the
// oldest one open of the same (first in, first out), and is ignored when
// none is open. A note still open at the end of its track ends there.
//
// Each track ends with its end-of-track event, the last of its chunk's
// bytes. A chunk whose stated length runs past the end of the file, an
// event that runs past the end of its chunk, a chunk that ends without the
// end-of-track event, or bytes after it, are refused: the stated length is
// wrong, or the file is cut short. Every refusal names the byte offset,
// from the start of the file, of what is wrong: the chunk, the event, the
// byte.
#ifndef SONGENTRY_MIDI_READER_H_
#define SONGENTRY_MIDI_READER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace songentry {

// The tempo before a file's first tempo event: 120 beats a minute.
inline constexpr uint32_t kMidiDefaultTempo = 500000;

struct MidiNote {
  uint64_t start = 0;  // in ticks from the start of the file
  uint64_t end = 0;    // not before start
  int pitch = 0;       // key, 0 to 127
  int channel = 1;     // 1 to 16
  int track = 1;       // counted from 1
  int velocity = 0;    // of the note on, 1 to 127
  bool operator==(const MidiNote&) const = default;
};

struct MidiTempo {
  uint64_t tick = 0;
  uint32_t microseconds_per_beat = kMidiDefaultTempo;
  bool operator==(const MidiTempo&) const = default;
};

struct MidiDivision {
  // Ticks per beat; 0 for SMPTE time.
  int ticks_per_beat = 0;
  // For SMPTE time: 24, 25, 29 (29.97 drop frame) or 30, and the ticks per
  // frame (1 to 255).
  int frames_per_second = 0;
  int ticks_per_frame = 0;
  bool operator==(const MidiDivision&) const = default;
};

struct MidiSong {
  int format = 0;
  int tracks = 0;
  MidiDivision division;
  // Sorted by start, then by track, then in the order of their note ons.
  std::vector<MidiNote> notes;
  // From every track, by tick; at one tick, in the order of the tracks and
  // of their events, so the last one holds from there.
  std::vector<MidiTempo> tempos;
  // The tick of the latest end of track.
  uint64_t end = 0;
  bool operator==(const MidiSong&) const = default;
};

struct MidiError {
  uint64_t offset = 0;  // in bytes from the start of the file
  std::string message;  // what is wrong there, without the offset
};

// Whether `bytes` start as a Standard MIDI File does, with "MThd".
bool looks_like_midi(std::string_view bytes);

// Reads the file `bytes` whole into *song. Returns false with *error set at
// the first thing that is wrong; *song is then not to be used.
bool read_midi(std::string_view bytes, MidiSong* song, MidiError* error);

}  // namespace songentry

#endif  // SONGENTRY_MIDI_READER_H_
