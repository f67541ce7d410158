#include "midi/midi_reader.h"

#include <algorithm>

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
constexpr unsigned char kMetaTrackName = 0x03;
constexpr unsigned char kMetaTimeSignature = 0x58;
constexpr unsigned char kMetaKeySignature = 0x59;
constexpr size_t kTimeSignatureSize = 4;
constexpr size_t kKeySignatureSize = 2;
// What the tracks' buffers take together, and the least and the most one
// takes.
constexpr size_t kBufferBudget = size_t{1} << 20;
constexpr size_t kMinBuffer = 64;
constexpr size_t kMaxBuffer = size_t{64} << 10;

uint32_t big_endian(const char* bytes, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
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

// Reads the events of one track chunk, [begin, end) of the file, one at a
// time, through a buffer of its own.
class Cursor {
 public:
  Cursor(MidiBytes* bytes, uint64_t chunk, uint64_t end, int track,
         size_t buffer)
      : bytes_(bytes),
        chunk_(chunk),
        end_(end),
        at_(chunk + kChunkHeaderSize),
        buffer_(buffer) {
    event_.track = track;
  }

  // Reads on to the next event a reader hands out. Returns false with
  // *error set when the track is refused.
  bool advance(MidiError* error) {
    error_ = error;
    if (ended_) {
      done_ = true;
      return true;
    }
    while (at_ < end_) {
      event_start_ = at_;
      uint32_t delta = 0;
      if (!variable_length(&delta)) return false;
      event_.tick += delta;
      bool handed = false;
      if (!event(&handed)) return false;
      if (ended_) {
        if (at_ != end_) {
          return fail(at_,
                      std::to_string(end_ - at_) +
                          " bytes follow the end-of-track event inside its "
                          "track chunk: the chunk's stated length is wrong",
                      error_);
        }
        event_.kind = MidiEventKind::kEndOfTrack;
        return true;
      }
      if (handed) return true;
    }
    return fail(chunk_,
                "the track chunk ends without an end-of-track event: its "
                "stated length is wrong, or the file is cut short",
                error_);
  }

  // Reads the whole track; false with *error set when it is refused.
  bool check(MidiError* error) {
    while (!done_) {
      if (!advance(error)) return false;
    }
    return true;
  }

  bool done() const { return done_; }
  const MidiEvent& event() const { return event_; }
  bool before(const Cursor& other) const {
    return event_.tick != other.event_.tick ? event_.tick < other.event_.tick
                                            : event_.track < other.event_.track;
  }

 private:
  bool past_end() {
    return fail(event_start_,
                "an event runs past the end of its track chunk, at byte "
                "offset " +
                    std::to_string(end_) +
                    ": the chunk's stated length is wrong, or the file is "
                    "cut short",
                error_);
  }

  bool byte(unsigned char* value) {
    if (at_ >= end_) return past_end();
    if (at_ < held_from_ || at_ - held_from_ >= held_.size()) {
      const size_t size =
          static_cast<size_t>(std::min<uint64_t>(buffer_, end_ - at_));
      held_.resize(size);
      std::string why;
      if (!bytes_->read(at_, size, held_.data(), &why)) {
        error_->offset = at_;
        error_->message = std::move(why);
        error_->unreadable = true;
        return false;
      }
      held_from_ = at_;
    }
    *value = static_cast<unsigned char>(held_[at_ - held_from_]);
    ++at_;
    return true;
  }

  bool variable_length(uint32_t* value) {
    const uint64_t start = at_;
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
  bool skip(uint64_t size) {
    if (size > end_ - at_) return past_end();
    at_ += size;
    return true;
  }

  // Reads the event at at_; *handed says whether a reader hands it out.
  bool event(bool* handed) {
    unsigned char status = 0;
    if (!byte(&status)) return false;
    if (status < 0x80) {
      if (running_status_ == 0) {
        return fail(at_ - 1,
                    "a data byte (" + hex(status) +
                        ") where a status byte is due, with no status "
                        "before it to repeat",
                    error_);
      }
      --at_;
      status = running_status_;
    }
    if (status < 0xF0) {
      running_status_ = status;
      return channel_event(status, handed);
    }
    if (status == kSysEx || status == kSysExEscape) {
      uint32_t size = 0;
      return variable_length(&size) && skip(size);
    }
    if (status == kMetaEvent) return meta_event(handed);
    return fail(at_ - 1,
                "the status " + hex(status) + " has no place in a file",
                error_);
  }

  bool channel_event(unsigned char status, bool* handed) {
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
    event_.channel = (status & 0x0F) + 1;
    event_.key = data[0];
    event_.velocity = data[1];
    if (kind == 0x90 && data[1] != 0) {
      event_.kind = MidiEventKind::kNoteOn;
    } else if (kind == 0x80 || kind == 0x90) {
      event_.kind = MidiEventKind::kNoteOff;
    } else if (kind == 0xC0) {
      event_.kind = MidiEventKind::kProgram;
    } else {
      return true;
    }
    *handed = true;
    return true;
  }

  // Reads `size` bytes of the event into *data.
  bool read_bytes(uint32_t size, std::string* data) {
    data->clear();
    for (uint32_t i = 0; i < size; ++i) {
      unsigned char b = 0;
      if (!byte(&b)) return false;
      data->push_back(static_cast<char>(b));
    }
    return true;
  }

  bool meta_event(bool* handed) {
    unsigned char type = 0;
    uint32_t size = 0;
    if (!byte(&type) || !variable_length(&size)) return false;
    if (size > end_ - at_) return past_end();
    if (type == kMetaTempo) {
      if (size != 3) {
        return fail(event_start_,
                    "a tempo event of " + std::to_string(size) +
                        " bytes; a tempo takes 3",
                    error_);
      }
      if (!read_bytes(size, &event_.text)) return false;
      event_.tempo = big_endian(event_.text.data(), 3);
      event_.text.clear();
      if (event_.tempo == 0) {
        return fail(event_start_, "a tempo of 0 microseconds a beat", error_);
      }
      event_.kind = MidiEventKind::kTempo;
      *handed = true;
      return true;
    }
    if (type == kMetaEndOfTrack) {
      ended_ = true;
      return skip(size);
    }
    return score_meta(type, size, handed);
  }

  // A meta event a score needs (a name, a time or a key signature), or one
  // skipped.
  bool score_meta(unsigned char type, uint32_t size, bool* handed) {
    if (type == kMetaTrackName) {
      const uint32_t kept = std::min(size, static_cast<uint32_t>(kMidiMaxName));
      if (!read_bytes(kept, &event_.text) || !skip(size - kept)) return false;
      event_.kind = MidiEventKind::kTrackName;
      *handed = true;
      return true;
    }
    if (type == kMetaTimeSignature && size == kTimeSignatureSize) {
      std::string bytes;
      if (!read_bytes(size, &bytes)) return false;
      const int power = static_cast<unsigned char>(bytes[1]);
      event_.kind = MidiEventKind::kTimeSignature;
      event_.key = static_cast<unsigned char>(bytes[0]);
      event_.tempo = power < 32 ? uint32_t{1} << power : 0;
      *handed = true;
      return true;
    }
    if (type == kMetaKeySignature && size == kKeySignatureSize) {
      std::string bytes;
      if (!read_bytes(size, &bytes)) return false;
      event_.kind = MidiEventKind::kKeySignature;
      const int sharps = static_cast<unsigned char>(bytes[0]);
      event_.key = sharps < 0x80 ? sharps : sharps - 0x100;  // signed
      event_.velocity = static_cast<unsigned char>(bytes[1]);
      *handed = true;
      return true;
    }
    return skip(size);
  }

  MidiBytes* bytes_;
  uint64_t chunk_;  // where the chunk's header starts
  uint64_t end_;
  uint64_t at_;
  uint64_t event_start_ = 0;  // where the event being read starts
  size_t buffer_;
  std::string held_;  // the bytes from held_from_
  uint64_t held_from_ = 0;
  MidiError* error_ = nullptr;
  MidiEvent event_;
  unsigned char running_status_ = 0;
  bool ended_ = false;  // the end-of-track event is read
  bool done_ = false;   // and handed out
};

}  // namespace

class MidiReader::Cursor : public songentry::Cursor {
 public:
  using songentry::Cursor::Cursor;
};

bool MidiMemory::read(uint64_t offset, size_t size, char* out,
                      std::string* /*err*/) {
  bytes_.copy(out, size, static_cast<size_t>(offset));
  return true;
}

MidiReader::MidiReader(MidiBytes* bytes) : bytes_(bytes) {}
MidiReader::~MidiReader() = default;

// Reads the header chunk into the reader's format and division; *named
// is how many tracks it names, *next where the chunk after it starts.
bool MidiReader::read_header(int* named, uint64_t* next, MidiError* error) {
  const uint64_t file_size = bytes_->size();
  char head[kChunkHeaderSize + kHeaderDataSize];
  const size_t head_size =
      static_cast<size_t>(std::min<uint64_t>(file_size, sizeof head));
  std::string why;
  if (!bytes_->read(0, head_size, head, &why)) {
    error->message = std::move(why);
    error->unreadable = true;
    return false;
  }
  if (!looks_like_midi(std::string_view(head, head_size))) {
    return fail(0, "not a Standard MIDI File: it does not start with MThd",
                error);
  }
  if (head_size < sizeof head) {
    return fail(0,
                "the header chunk is cut short: the file is only " +
                    std::to_string(file_size) + " bytes",
                error);
  }
  const uint32_t size = big_endian(head + 4, 4);
  if (size < kHeaderDataSize) {
    return fail(0,
                "the header chunk states " + std::to_string(size) +
                    " bytes, fewer than the 6 it holds",
                error);
  }
  if (size > file_size - kChunkHeaderSize) {
    return fail(0,
                "the header chunk states " + std::to_string(size) +
                    " bytes, but only " +
                    std::to_string(file_size - kChunkHeaderSize) +
                    " follow: the file is cut short, or the length is wrong",
                error);
  }
  format_ = static_cast<int>(big_endian(head + 8, 2));
  if (format_ == 2) {
    return fail(8,
                "format 2 (tracks that are songs of their own) is not read; "
                "format 0 and 1 are",
                error);
  }
  if (format_ > 2) {
    return fail(8, "unknown format " + std::to_string(format_), error);
  }
  *named = static_cast<int>(big_endian(head + 10, 2));
  const uint32_t time_division = big_endian(head + 12, 2);
  division_ = MidiDivision();
  if ((time_division & 0x8000) != 0) {
    const int frames = 256 - static_cast<int>(time_division >> 8);
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30) {
      return fail(12,
                  "SMPTE time of " + std::to_string(frames) +
                      " frames a second; 24, 25, 29 and 30 are known",
                  error);
    }
    division_.frames_per_second = frames;
    division_.ticks_per_frame = static_cast<int>(time_division & 0xFF);
    if (division_.ticks_per_frame == 0) {
      return fail(12, "SMPTE time of 0 ticks a frame", error);
    }
  } else {
    division_.ticks_per_beat = static_cast<int>(time_division);
    if (time_division == 0)
      return fail(12, "a time division of 0 ticks a beat", error);
  }
  *next = kChunkHeaderSize + size;
  return true;
}

bool MidiReader::open(MidiError* error) {
  *error = MidiError();
  tracks_.clear();
  int named = 0;
  uint64_t at = 0;
  if (!read_header(&named, &at, error)) return false;
  const uint64_t file_size = bytes_->size();
  std::string why;
  while (static_cast<int>(tracks_.size()) < named) {
    if (at == file_size) {
      fail(at,
           "the file ends after " + std::to_string(tracks_.size()) +
               " of the " + std::to_string(named) +
               " tracks its header names: it is cut short",
           error);
      return fail_first(error);
    }
    if (file_size - at < kChunkHeaderSize) {
      fail(at, "the file ends inside a chunk's header: it is cut short", error);
      return fail_first(error);
    }
    char chunk[kChunkHeaderSize];
    if (!bytes_->read(at, sizeof chunk, chunk, &why)) {
      error->offset = at;
      error->message = std::move(why);
      error->unreadable = true;
      return false;
    }
    const bool track = std::string_view(chunk, 4) == "MTrk";
    const uint32_t length = big_endian(chunk + 4, 4);
    const uint64_t begin = at + kChunkHeaderSize;
    if (length > file_size - begin) {
      fail(at,
           std::string(track ? "the track chunk" : "a chunk") + " states " +
               std::to_string(length) + " bytes, but only " +
               std::to_string(file_size - begin) +
               " follow: the file is cut short, or the length is wrong",
           error);
      return fail_first(error);
    }
    if (track) tracks_.push_back(Track{at, begin + length});
    at = begin + length;
  }
  rewind();
  return true;
}

void MidiReader::rewind() {
  cursors_.clear();
  due_.clear();
  const size_t buffer =
      std::clamp(kBufferBudget / std::max<size_t>(tracks_.size(), 1),
                 kMinBuffer, kMaxBuffer);
  for (size_t i = 0; i < tracks_.size(); ++i) {
    cursors_.push_back(
        std::make_unique<Cursor>(bytes_, tracks_[i].chunk, tracks_[i].end,
                                 static_cast<int>(i + 1), buffer));
  }
  started_ = false;
}

namespace {

// The order of a heap whose top is the cursor due first.
template <typename C>
bool later(const C* a, const C* b) {
  return b->before(*a);
}

}  // namespace

bool MidiReader::next(MidiEvent* event, MidiError* error) {
  *error = MidiError();
  if (!started_) {
    started_ = true;
    for (auto& cursor : cursors_) {
      if (!cursor->advance(error)) return fail_first(error);
      due_.push_back(cursor.get());
    }
    std::make_heap(due_.begin(), due_.end(), later<Cursor>);
  }
  if (due_.empty()) return false;
  std::pop_heap(due_.begin(), due_.end(), later<Cursor>);
  Cursor* cursor = due_.back();
  const MidiEvent& due = cursor->event();
  event->tick = due.tick;
  event->track = due.track;
  event->kind = due.kind;
  event->channel = due.channel;
  event->key = due.key;
  event->velocity = due.velocity;
  event->tempo = due.tempo;
  // Only a name has a text: the rest are read without touching it.
  if (due.kind == MidiEventKind::kTrackName) {
    event->text = due.text;
  } else {
    event->text.clear();
  }
  if (!cursor->advance(error)) return fail_first(error);
  if (cursor->done()) {
    due_.pop_back();
  } else {
    std::push_heap(due_.begin(), due_.end(), later<Cursor>);
  }
  return true;
}

// The first thing wrong, reading the tracks found one after another, in
// place of *error when it comes before it; so a refusal is the same
// whatever order the tracks are read in.
bool MidiReader::fail_first(MidiError* error) {
  if (error->unreadable) return false;
  const size_t buffer = kMaxBuffer;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    Cursor cursor(bytes_, tracks_[i].chunk, tracks_[i].end,
                  static_cast<int>(i + 1), buffer);
    MidiError first;
    if (!cursor.check(&first)) {
      *error = std::move(first);
      return false;
    }
  }
  return false;
}

bool looks_like_midi(std::string_view bytes) {
  return bytes.substr(0, 4) == "MThd";
}

uint64_t MidiNotePairs::on(const MidiEvent& event) {
  const uint64_t id = next_id_++;
  open_[Key{event.track, event.channel, event.key}].push_back(
      Open{id, event.tick, event.key});
  return id;
}

bool MidiNotePairs::off(const MidiEvent& event, Open* ended) {
  auto open = open_.find(Key{event.track, event.channel, event.key});
  if (open == open_.end() || open->second.empty()) return false;
  // An emptied queue stays, so that a key played again takes no memory
  // anew: the queues are as many as the keys a file plays.
  *ended = open->second.front();
  open->second.pop_front();
  return true;
}

void MidiNotePairs::end_track(int track, std::vector<Open>* ended) {
  ended->clear();
  auto first = open_.lower_bound(Key{track, 0, 0});
  auto last = first;
  for (; last != open_.end() && last->first.track == track; ++last) {
    ended->insert(ended->end(), last->second.begin(), last->second.end());
  }
  open_.erase(first, last);
}

bool read_midi(std::string_view bytes, MidiSong* song, MidiError* error) {
  *song = MidiSong();
  MidiMemory memory(bytes);
  MidiReader reader(&memory);
  if (!reader.open(error)) return false;
  song->format = reader.format();
  song->tracks = reader.tracks();
  song->division = reader.division();
  MidiNotePairs pairs;
  MidiEvent event;
  MidiNotePairs::Open ended{};
  std::vector<MidiNotePairs::Open> ends;
  while (reader.next(&event, error)) {
    switch (event.kind) {
      case MidiEventKind::kNoteOn:
        pairs.on(event);
        song->notes.push_back(MidiNote{event.tick, event.tick, event.key,
                                       event.channel, event.track,
                                       event.velocity});
        break;
      case MidiEventKind::kNoteOff:
        if (pairs.off(event, &ended)) song->notes[ended.id].end = event.tick;
        break;
      case MidiEventKind::kTempo:
        song->tempos.push_back(MidiTempo{event.tick, event.tempo});
        break;
      case MidiEventKind::kEndOfTrack:
        pairs.end_track(event.track, &ends);
        for (const auto& open : ends) song->notes[open.id].end = event.tick;
        song->end = std::max(song->end, event.tick);
        break;
      default:
        break;
    }
  }
  return error->message.empty();
}

}  // namespace songentry
