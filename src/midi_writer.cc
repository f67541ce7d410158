#include "midi_writer.h"

#include <cmath>

namespace songentry {
namespace {

constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kNoteOff = 0x80;
constexpr unsigned char kReleaseVelocity = 0x40;
constexpr unsigned char kMeta = 0xFF;
constexpr unsigned char kMetaText = 0x01;
constexpr unsigned char kMetaTempo = 0x51;
constexpr unsigned char kMetaEndOfTrack = 0x2F;

void put_byte(int byte, std::string* out) {
  out->push_back(static_cast<char>(byte & 0xFF));
}

void put_big_endian(uint32_t value, int bytes, std::string* out) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    put_byte(static_cast<int>(value >> shift), out);
  }
}

// A delta of at most kMidiMaxDelta, in one to four bytes.
void put_delta(uint32_t delta, std::string* out) {
  char bytes[4];
  int count = 0;
  do {
    bytes[count++] = static_cast<char>(delta & 0x7F);
    delta >>= 7;
  } while (delta != 0);
  while (count > 1) put_byte(bytes[--count] | 0x80, out);
  put_byte(bytes[0], out);
}

// Writes the events of the track, each at its tick.
class TrackWriter {
 public:
  explicit TrackWriter(std::string* out) : out_(out) {}

  // Starts an event at `tick`, which is not before the last one: writes
  // its delta, after as many empty text events as the gap needs.
  void at(uint64_t tick) {
    uint64_t gap = tick - tick_;
    while (gap > kMidiMaxDelta) {
      put_delta(kMidiMaxDelta, out_);
      put_byte(kMeta, out_);
      put_byte(kMetaText, out_);
      put_byte(0, out_);
      gap -= kMidiMaxDelta;
    }
    put_delta(static_cast<uint32_t>(gap), out_);
    tick_ = tick;
  }

 private:
  std::string* out_;
  uint64_t tick_ = 0;
};

uint64_t tick_of(double beats) {
  return static_cast<uint64_t>(std::llround(beats * kMidiTicksPerBeat));
}

}  // namespace

std::string midi_file(const Tune& tune) {
  std::string track;
  TrackWriter writer(&track);
  writer.at(0);
  put_byte(kMeta, &track);
  put_byte(kMetaTempo, &track);
  put_byte(3, &track);
  put_big_endian(static_cast<uint32_t>(std::lround(60e6 / tune.tempo)), 3,
                 &track);
  for (const TuneNote& note : tune.notes) {
    if (note.pitch == kRest) continue;
    writer.at(tick_of(note.start));
    put_byte(kNoteOn, &track);
    put_byte(note.pitch, &track);
    put_byte(kMidiVelocity, &track);
    writer.at(tick_of(note.end));
    put_byte(kNoteOff, &track);
    put_byte(note.pitch, &track);
    put_byte(kReleaseVelocity, &track);
  }
  writer.at(tick_of(tune.end));
  put_byte(kMeta, &track);
  put_byte(kMetaEndOfTrack, &track);
  put_byte(0, &track);

  std::string file = "MThd";
  put_big_endian(6, 4, &file);
  put_big_endian(0, 2, &file);
  put_big_endian(1, 2, &file);
  put_big_endian(kMidiTicksPerBeat, 2, &file);
  file += "MTrk";
  put_big_endian(static_cast<uint32_t>(track.size()), 4, &file);
  file += track;
  return file;
}

}  // namespace songentry
