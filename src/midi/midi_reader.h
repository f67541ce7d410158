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
//              used; so are, for what a score of the tune needs, 03 (the
//              track's name, its first kMidiMaxName bytes), 58 (a time
//              signature: four bytes, nn/2^dd and two the score does not
//              need) and 59 (a key signature: two bytes, sf sharps, below 0
//              flats, and mi 1 for minor), and a program change is kept
//              too; a time or key signature of another length is skipped,
//              as is every other type (text, markers, lyrics...)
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
// byte. Of two things wrong, the one refused is the first met reading the
// chunks in order and each track whole before the next.
//
// The file is read where it lies (MidiBytes), never held whole: the
// chunks' headers once, to find the tracks, then every track at once
// through a cursor of its own with a small buffer, the next event always
// that of the earliest tick (of two at one tick, the lower track's; a
// track's own in its order). So the memory read takes grows with the
// number of tracks and of notes sounding at once, not with the file.
#ifndef SONGENTRY_MIDI_READER_H_
#define SONGENTRY_MIDI_READER_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace songentry {

// The tempo before a file's first tempo event: 120 beats a minute.
inline constexpr uint32_t kMidiDefaultTempo = 500000;
// The most bytes of a track's name kept.
inline constexpr size_t kMidiMaxName = 256;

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
  // The file could not be read (message says why): it is not damaged.
  bool unreadable = false;
};

// A file's bytes, read where they are asked for.
class MidiBytes {
 public:
  virtual ~MidiBytes() = default;
  virtual uint64_t size() const = 0;
  // Reads the `size` bytes at `offset` (all within size()) into `out`;
  // false with *err set to the reason when they cannot be read.
  virtual bool read(uint64_t offset, size_t size, char* out,
                    std::string* err) = 0;
};

// Bytes held in memory.
class MidiMemory : public MidiBytes {
 public:
  explicit MidiMemory(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, size_t size, char* out, std::string* err) override;

 private:
  std::string_view bytes_;
};

enum class MidiEventKind {
  kNoteOn,         // channel, key, velocity (1 to 127)
  kNoteOff,        // channel, key: a note off, or a note on of velocity 0
  kProgram,        // channel, program in `key` (0 to 127)
  kTempo,          // microseconds per beat in `tempo`
  kTimeSignature,  // nn in `key`, 2^dd in `tempo`: 1 to 2^31, or 0 beyond
  kKeySignature,   // sf in `key` (-128 to 127), mi in `velocity`
  kTrackName,      // `text`
  kEndOfTrack,
};

struct MidiEvent {
  uint64_t tick = 0;
  int track = 0;  // counted from 1
  MidiEventKind kind = MidiEventKind::kEndOfTrack;
  int channel = 0;  // 1 to 16
  int key = 0;
  int velocity = 0;
  uint32_t tempo = 0;
  std::string text;
};

// Reads the events of every track, merged by tick, from `bytes`, which it
// borrows.
class MidiReader {
 public:
  explicit MidiReader(MidiBytes* bytes);
  ~MidiReader();
  MidiReader(const MidiReader&) = delete;
  MidiReader& operator=(const MidiReader&) = delete;

  // Reads the header and finds the tracks. Returns false with *error set
  // when the file is refused.
  bool open(MidiError* error);
  int format() const { return format_; }
  int tracks() const { return static_cast<int>(tracks_.size()); }
  const MidiDivision& division() const { return division_; }

  // The next event, into *event. Returns false at the end, with
  // error->message empty, or when the file is refused, with *error set.
  bool next(MidiEvent* event, MidiError* error);
  // Starts again from the first event, after open().
  void rewind();

 private:
  class Cursor;
  struct Track {
    uint64_t chunk;  // where its header starts
    uint64_t end;    // where its data ends
  };
  bool read_header(int* named, uint64_t* next, MidiError* error);
  bool fail_first(MidiError* error);

  MidiBytes* bytes_;
  int format_ = 0;
  MidiDivision division_;
  std::vector<Track> tracks_;
  std::vector<std::unique_ptr<Cursor>> cursors_;
  // The cursors with an event due, as a heap: earliest tick, lowest track.
  std::vector<Cursor*> due_;
  bool started_ = false;
};

// Whether `bytes` start as a Standard MIDI File does, with "MThd".
bool looks_like_midi(std::string_view bytes);

// Pairs note offs with note ons, as the format says: a note off ends the
// oldest note open of its track, channel and key; an end of track ends
// every note of its track still open.
class MidiNotePairs {
 public:
  struct Open {
    uint64_t id;  // counted from 0 in the order of the note ons
    uint64_t start;
    int key;
  };
  // For a note on: its id.
  uint64_t on(const MidiEvent& event);
  // For a note off: whether it ends a note, and which.
  bool off(const MidiEvent& event, Open* ended);
  // For an end of track: the notes it ends, into *ended.
  void end_track(int track, std::vector<Open>* ended);

 private:
  // The notes open by (track, channel, key), oldest first; a key's queue
  // stays once made, empty or not.
  struct Key {
    int track, channel, key;
    bool operator<(const Key& other) const {
      return std::tie(track, channel, key) <
             std::tie(other.track, other.channel, other.key);
    }
  };
  std::map<Key, std::deque<Open>> open_;
  uint64_t next_id_ = 0;
};

// Reads the file `bytes` whole into *song. Returns false with *error set
// at the first thing that is wrong; *song is then not to be used.
bool read_midi(std::string_view bytes, MidiSong* song, MidiError* error);

}  // namespace songentry

#endif  // SONGENTRY_MIDI_READER_H_
