#include "midi/midi_reader.h"

#include <algorithm>
#include <deque>
#include <map>

#include "base/hex.h"

namespace songentry {
namespace {

constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kHeaderDataSize = 6;
constexpr int kMaxVariableLengthBytes = 4;
constexpr unsigned char kMetaEvent = 0xFF;
constexpr unsigned char kSysEx = 0xF0;
constexpr unsigned char kSysExEscape = 0xF7;
constexpr unsigned char kMetaTempo = 0x51;
constexpr unsigned char kMetaEndOfTrack = 0x2F;

uint32_t big_endian(std::string_view bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::string hex(unsigned char byte) {
  std::string text = "0x";
  append_hex_byte(byte, &text);
  return text;
}

bool fail(uint64_t offset, std::string message, MidiError* error) {
  error->offset = offset;
  error->message = std::move(message);
  return false;
}

// Reads one track chunk's events, [begin, end) of the file, into *song.
class TrackReader {
 public:
  TrackReader(std::string_view bytes, size_t begin, size_t end, int track,
              MidiSong* song, MidiError* error)
      : bytes_(bytes),
        chunk_(begin - kChunkHeaderSize),
        end_(end),
        at_(begin),
        track_(track),
        song_(song),
        error_(error) {}

  bool read() {
    while (at_ < end_) {
      event_ = at_;
      uint32_t delta = 0;
      if (!variable_length(&delta)) return false;
      tick_ += delta;
      bool ended = false;
      if (!event(&ended)) return false;
      if (ended) {
        if (at_ != end_) {
          return fail(at_,
                      std::to_string(end_ - at_) +
                          " bytes follow the end-of-track event inside its "
                          "track chunk: the chunk's stated length is wrong",
                      error_);
        }
        close_open_notes();
        song_->end = std::max(song_->end, tick_);
        return true;
      }
    }
    return fail(chunk_,
                "the track chunk ends without an end-of-track event: its "
                "stated length is wrong, or the file is cut short",
                error_);
  }

 private:
  bool past_end() {
    return fail(event_,
                "an event runs past the end of its track chunk, at byte "
                "offset " +
                    std::to_string(end_) +
                    ": the chunk's stated length is wrong, or the file is "
                    "cut short",
                error_);
  }

  bool byte(unsigned char* value) {
    if (at_ >= end_) return past_end();
    *value = static_cast<unsigned char>(bytes_[at_++]);
    return true;
  }

  bool variable_length(uint32_t* value) {
    const size_t start = at_;
    *value = 0;
    for (int count = 1;; ++count) {
      unsigned char b = 0;
      if (!byte(&b)) return false;
      *value = (*value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
      if (count == kMaxVariableLengthBytes) {
        return fail(start, "a variable-length number longer than four bytes",
                    error_);
      }
    }
  }

  // Skips `size` bytes of the event.
  bool skip(uint32_t size) {
    if (size > end_ - at_) return past_end();
    at_ += size;
    return true;
  }

  bool event(bool* ended) {
    if (at_ >= end_) return past_end();
    unsigned char status = static_cast<unsigned char>(bytes_[at_]);
    if (status < 0x80) {
      if (running_status_ == 0) {
        return fail(at_,
                    "a data byte (" + hex(status) +
                        ") where a status byte is due, with no status "
                        "before it to repeat",
                    error_);
      }
      status = running_status_;
    } else {
      ++at_;
    }
    if (status < 0xF0) {
      running_status_ = status;
      return channel_event(status);
    }
    if (status == kSysEx || status == kSysExEscape) {
      uint32_t size = 0;
      return variable_length(&size) && skip(size);
    }
    if (status == kMetaEvent) return meta_event(ended);
    return fail(at_ - 1,
                "the status " + hex(status) + " has no place in a file",
                error_);
  }

  bool channel_event(unsigned char status) {
    const int kind = status & 0xF0;
    const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    unsigned char data[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
      if (!byte(&data[i])) return false;
      if (data[i] >= 0x80) {
        return fail(
            at_ - 1,
            "a data byte is due, below 0x80, but " + hex(data[i]) + " is found",
            error_);
      }
    }
    const int channel = (status & 0x0F) + 1;
    if (kind == 0x90 && data[1] != 0) {
      open_[channel * 128 + data[0]].push_back(song_->notes.size());
      song_->notes.push_back(
          MidiNote{tick_, tick_, data[0], channel, track_, data[1]});
    } else if (kind == 0x80 || kind == 0x90) {
      auto open = open_.find(channel * 128 + data[0]);
      if (open != open_.end() && !open->second.empty()) {
        song_->notes[open->second.front()].end = tick_;
        open->second.pop_front();
      }
    }
    return true;
  }

  bool meta_event(bool* ended) {
    unsigned char type = 0;
    uint32_t size = 0;
    if (!byte(&type) || !variable_length(&size)) return false;
    const size_t data = at_;
    if (!skip(size)) return false;
    if (type == kMetaTempo) {
      if (size != 3) {
        return fail(event_,
                    "a tempo event of " + std::to_string(size) +
                        " bytes; a tempo takes 3",
                    error_);
      }
      const uint32_t tempo = big_endian(bytes_, data, 3);
      if (tempo == 0) {
        return fail(event_, "a tempo of 0 microseconds a beat", error_);
      }
      song_->tempos.push_back(MidiTempo{tick_, tempo});
    } else if (type == kMetaEndOfTrack) {
      *ended = true;
    }
    return true;
  }

  void close_open_notes() {
    for (auto& [key, open] : open_) {
      for (size_t index : open) song_->notes[index].end = tick_;
    }
  }

  std::string_view bytes_;
  size_t chunk_;  // where the chunk's header starts
  size_t end_;
  size_t at_;
  size_t event_ = 0;  // where the event being read starts
  int track_;
  MidiSong* song_;
  MidiError* error_;
  uint64_t tick_ = 0;
  unsigned char running_status_ = 0;
  // The notes open, as indexes into song_->notes, by channel * 128 + key.
  std::map<int, std::deque<size_t>> open_;
};

bool read_header(std::string_view bytes, MidiSong* song, size_t* next,
                 MidiError* error) {
  if (!looks_like_midi(bytes)) {
    return fail(0, "not a Standard MIDI File: it does not start with MThd",
                error);
  }
  if (bytes.size() < kChunkHeaderSize + kHeaderDataSize) {
    return fail(0,
                "the header chunk is cut short: the file is only " +
                    std::to_string(bytes.size()) + " bytes",
                error);
  }
  const uint32_t size = big_endian(bytes, 4, 4);
  if (size < kHeaderDataSize) {
    return fail(0,
                "the header chunk states " + std::to_string(size) +
                    " bytes, fewer than the 6 it holds",
                error);
  }
  if (size > bytes.size() - kChunkHeaderSize) {
    return fail(0,
                "the header chunk states " + std::to_string(size) +
                    " bytes, but only " +
                    std::to_string(bytes.size() - kChunkHeaderSize) +
                    " follow: the file is cut short, or the length is wrong",
                error);
  }
  song->format = static_cast<int>(big_endian(bytes, 8, 2));
  if (song->format == 2) {
    return fail(8,
                "format 2 (tracks that are songs of their own) is not read; "
                "format 0 and 1 are",
                error);
  }
  if (song->format > 2) {
    return fail(8, "unknown format " + std::to_string(song->format), error);
  }
  song->tracks = static_cast<int>(big_endian(bytes, 10, 2));
  const uint32_t division = big_endian(bytes, 12, 2);
  if ((division & 0x8000) != 0) {
    const int frames = 256 - static_cast<int>(division >> 8);
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30) {
      return fail(12,
                  "SMPTE time of " + std::to_string(frames) +
                      " frames a second; 24, 25, 29 and 30 are known",
                  error);
    }
    song->division.frames_per_second = frames;
    song->division.ticks_per_frame = static_cast<int>(division & 0xFF);
    if (song->division.ticks_per_frame == 0) {
      return fail(12, "SMPTE time of 0 ticks a frame", error);
    }
  } else {
    song->division.ticks_per_beat = static_cast<int>(division);
    if (division == 0)
      return fail(12, "a time division of 0 ticks a beat", error);
  }
  *next = kChunkHeaderSize + size;
  return true;
}

}  // namespace

bool looks_like_midi(std::string_view bytes) {
  return bytes.substr(0, 4) == "MThd";
}

bool read_midi(std::string_view bytes, MidiSong* song, MidiError* error) {
  *song = MidiSong();
  size_t at = 0;
  if (!read_header(bytes, song, &at, error)) return false;
  int tracks_read = 0;
  while (tracks_read < song->tracks) {
    if (at == bytes.size()) {
      return fail(at,
                  "the file ends after " + std::to_string(tracks_read) +
                      " of the " + std::to_string(song->tracks) +
                      " tracks its header names: it is cut short",
                  error);
    }
    if (bytes.size() - at < kChunkHeaderSize) {
      return fail(at, "the file ends inside a chunk's header: it is cut short",
                  error);
    }
    const bool track = bytes.substr(at, 4) == "MTrk";
    const uint32_t size = big_endian(bytes, at + 4, 4);
    const size_t begin = at + kChunkHeaderSize;
    if (size > bytes.size() - begin) {
      return fail(at,
                  std::string(track ? "the track chunk" : "a chunk") +
                      " states " + std::to_string(size) + " bytes, but only " +
                      std::to_string(bytes.size() - begin) +
                      " follow: the file is cut short, or the length is "
                      "wrong",
                  error);
    }
    if (track) {
      ++tracks_read;
      TrackReader reader(bytes, begin, begin + size, tracks_read, song, error);
      if (!reader.read()) return false;
    }
    at = begin + size;
  }
  std::stable_sort(
      song->notes.begin(), song->notes.end(),
      [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
  std::stable_sort(
      song->tempos.begin(), song->tempos.end(),
      [](const MidiTempo& a, const MidiTempo& b) { return a.tick < b.tick; });
  return true;
}

}  // namespace songentry
