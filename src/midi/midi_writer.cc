#include "midi/midi_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "score/score_writer.h"

namespace songentry {
namespace {

constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kNoteOff = 0x80;
constexpr unsigned char kProgramChange = 0xC0;
constexpr unsigned char kReleaseVelocity = 0x40;
constexpr unsigned char kMeta = 0xFF;
constexpr unsigned char kMetaText = 0x01;
constexpr unsigned char kMetaTrackName = 0x03;
constexpr unsigned char kMetaEndOfTrack = 0x2F;
constexpr unsigned char kMetaTempo = 0x51;
constexpr unsigned char kMetaTimeSignature = 0x58;
constexpr unsigned char kMetaKeySignature = 0x59;
constexpr int kClocksPerQuarter = 24;
constexpr int kThirtySecondsPerQuarter = 8;

void put_byte(int byte, std::string* out) {
  out->push_back(static_cast<char>(byte & 0xFF));
}

void put_big_endian(uint32_t value, int bytes, std::string* out) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    put_byte(static_cast<int>(value >> shift), out);
  }
}

// A variable-length quantity of at most kMidiMaxDelta, in one to four
// bytes, appended at once: there is one before every event.
void put_varlen(uint32_t value, std::string* out) {
  char bytes[4];
  int first = 4;
  bytes[--first] = static_cast<char>(value & 0x7F);
  while ((value >>= 7) != 0) {
    bytes[--first] = static_cast<char>((value & 0x7F) | 0x80);
  }
  out->append(bytes + first, static_cast<size_t>(4 - first));
}

// A channel event of three bytes, appended at once.
void put_event(unsigned char status, int key, int velocity, std::string* out) {
  const char event[] = {static_cast<char>(status), static_cast<char>(key),
                        static_cast<char>(velocity)};
  out->append(event, sizeof event);
}

uint64_t tick_of(double beats) {
  return static_cast<uint64_t>(std::llround(beats * kMidiTicksPerBeat));
}

void put_meta(unsigned char type, std::string_view data, std::string* out) {
  put_byte(kMeta, out);
  put_byte(type, out);
  put_varlen(static_cast<uint32_t>(data.size()), out);
  out->append(data);
}

// A time signature of `beats` of the note 1/`unit`, `unit` a power of two.
std::string time_signature(int beats, int unit, bool compound) {
  std::string data;
  put_byte(beats, &data);
  put_byte(std::countr_zero(static_cast<unsigned>(unit)), &data);
  const int click = kClocksPerQuarter * 4 / unit;
  put_byte(compound ? click * 3 : click, &data);
  put_byte(kThirtySecondsPerQuarter, &data);
  return data;
}

}  // namespace

std::string midi_head(uint32_t track_bytes) {
  std::string head = "MThd";
  put_big_endian(6, 4, &head);
  put_big_endian(0, 2, &head);
  put_big_endian(1, 2, &head);
  put_big_endian(kMidiTicksPerBeat, 2, &head);
  head += "MTrk";
  put_big_endian(track_bytes, 4, &head);
  return head;
}

MidiTrack::MidiTrack(const Score& score, std::string* out) : out_(out) {
  at(0);
  const std::string title = shown_title(score.title);
  put_meta(kMetaTrackName, title, out_);
  const Meter& meter = score.meter;
  const bool compound =
      meter.unit == 8 && meter.beats % 3 == 0 && meter.beats > 3;
  // The pickup in whole 1/8 beats, as a time signature of so many 32nd
  // notes, reduced.
  const long eighths = std::lround(score.pickup * 8);
  const long bar_eighths = 32L * meter.beats / meter.unit;
  const bool pickup =
      eighths > 0 && eighths < bar_eighths &&
      std::abs(score.pickup * 8 - static_cast<double>(eighths)) < 1e-9;
  // The time signature comes first, before the key, the tempo and the
  // program change, as readers look for it: the pickup's, or the meter's.
  at(0);
  if (pickup) {
    const long common = std::gcd(eighths, 32L);
    put_meta(kMetaTimeSignature,
             time_signature(static_cast<int>(eighths / common),
                            static_cast<int>(32 / common), false),
             out_);
  } else {
    put_meta(kMetaTimeSignature,
             time_signature(meter.beats, meter.unit, compound), out_);
  }
  std::string key;
  put_byte(score.key.fifths, &key);
  put_byte(score.key.minor ? 1 : 0, &key);
  at(0);
  put_meta(kMetaKeySignature, key, out_);
  std::string tempo;
  put_big_endian(static_cast<uint32_t>(std::lround(60e6 / score.tempo)), 3,
                 &tempo);
  at(0);
  put_meta(kMetaTempo, tempo, out_);
  at(0);
  put_byte(kProgramChange, out_);
  put_byte(score.instrument - 1, out_);
  if (pickup) meter_ = time_signature(meter.beats, meter.unit, compound);
  meter_tick_ =
      pickup ? static_cast<uint64_t>(eighths) * kMidiTicksPerBeat / 8 : 0;
}

void MidiTrack::at(uint64_t tick) {
  if (!meter_.empty() && tick >= meter_tick_) {
    advance(meter_tick_);
    put_meta(kMetaTimeSignature, meter_, out_);
    meter_.clear();
  }
  advance(tick);
}

void MidiTrack::advance(uint64_t tick) {
  uint64_t gap = tick - tick_;
  while (gap > kMidiMaxDelta) {
    put_varlen(kMidiMaxDelta, out_);
    put_byte(kMeta, out_);
    put_byte(kMetaText, out_);
    put_byte(0, out_);
    gap -= kMidiMaxDelta;
  }
  put_varlen(static_cast<uint32_t>(gap), out_);
  tick_ = tick;
}

void MidiTrack::add(const TuneNote& note) {
  if (note.pitch == kRest) return;
  const uint64_t start = std::max(tick_of(note.start), tick_);
  uint64_t end = tick_of(note.end);
  if (end <= start) {
    end = start + 1;
    ++lengthened_;
  }
  at(start);
  put_event(kNoteOn, note.pitch, kMidiVelocity, out_);
  at(end);
  put_event(kNoteOff, note.pitch, kReleaseVelocity, out_);
}

void MidiTrack::finish(double end) {
  at(std::max(tick_of(end), tick_));
  put_meta(kMetaEndOfTrack, "", out_);
}

bool write_midi_file(const Score& score, const NoteFeed& feed, double end,
                     const ByteSink& sink, uint64_t* lengthened,
                     std::string* err) {
  std::string text;
  const auto pass = [&](const ByteSink& to) {
    MidiTrack track(score, &text);
    const bool ok = write_pass(
        feed, &text, [&track](const TuneNote& note) { track.add(note); },
        [&track, end] { track.finish(end); }, to, err);
    *lengthened = track.lengthened();
    return ok;
  };
  uint64_t track_bytes = 0;
  const ByteSink count = [&track_bytes](std::string_view bytes,
                                        std::string* /*err*/) {
    track_bytes += bytes.size();
    return true;
  };
  return pass(count) &&
         sink(midi_head(static_cast<uint32_t>(track_bytes)), err) && pass(sink);
}

}  // namespace songentry
