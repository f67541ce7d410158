// The MIDI reader and the melody on arbitrary bytes, held against a plain
// model written apart from them: no crash, no hang, bounded memory (the
// sanitizers and libFuzzer's limits see to those), the same refusal at the
// same byte offset, and for every file accepted the same notes, tempos and
// end, and the same melody.
//
// The model reads the file in two steps, as the format is written down
// (midi_reader.h): first the chunks and each track's events, as a list;
// then the notes, pairing each note off with the oldest open note on by a
// search through all of them. Its melody looks at every stretch between
// two ticks where a note starts or ends and picks the highest note
// sounding by looking at every note. Slow, and easy to check by eye.
//
// A file is tried with the default part and letters, unknown pitches as
// rests, and with channel 10 chosen and unknown pitches taken as the
// nearest, the ticks as they are (--keep-gaps). The events the reader
// hands out for a score (track names, time and key signatures, program
// changes) are held to the model's, in the order of the merge by tick and
// track. Notation gaps closed and a grid are held to what they must keep:
// the stretches follow one another with no hole, none is empty, the gaps'
// melody is as long as the plain one but for a short silence before the
// first note, and the grid's stretches start on the grid.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "midi/midi_melody.h"
#include "midi/midi_reader.h"

namespace {

using songentry::MidiNote;
using songentry::MidiSong;
using songentry::MidiTempo;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "midi_fuzz: %s\n", what);
  std::abort();
}

struct ModelError {
  uint64_t offset;
};

struct Event {
  uint64_t tick;
  int status;                // the status in force (running status applied)
  std::vector<int> data;     // a channel event's data bytes
  int meta = -1;             // a meta event's type
  std::vector<int> payload;  // a meta event's bytes
};

// The bytes of the file, each read checked against a limit.
struct Bytes {
  std::string_view all;
  uint64_t at(uint64_t i) const {
    return static_cast<unsigned char>(all[static_cast<size_t>(i)]);
  }
  uint64_t number(uint64_t from, int count) const {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value * 256 + at(from + i);
    return value;
  }
};

// One track's events from [begin, end); nullopt with *error set if it is
// refused.
std::optional<std::vector<Event>> model_events(const Bytes& bytes,
                                               uint64_t chunk, uint64_t begin,
                                               uint64_t end,
                                               ModelError* error) {
  std::vector<Event> events;
  uint64_t i = begin;
  uint64_t tick = 0;
  int running = -1;
  while (true) {
    if (i == end) {
      error->offset = chunk;  // no end of track
      return std::nullopt;
    }
    const uint64_t event_start = i;
    // A variable-length number at i; false if it runs past the end.
    auto read_number = [&](uint64_t* value, bool* too_long) {
      const uint64_t first = i;
      *value = 0;
      *too_long = false;
      while (true) {
        if (i >= end) return false;
        const uint64_t b = bytes.at(i);
        ++i;
        *value = *value * 128 + (b % 128);
        if (b < 128) return true;
        if (i - first == 4) {
          *too_long = true;
          return true;
        }
      }
    };
    uint64_t delta = 0;
    bool too_long = false;
    if (!read_number(&delta, &too_long)) {
      error->offset = event_start;
      return std::nullopt;
    }
    if (too_long) {
      error->offset = event_start;
      return std::nullopt;
    }
    tick += delta;
    if (i >= end) {
      error->offset = event_start;
      return std::nullopt;
    }
    Event event;
    event.tick = tick;
    int status = static_cast<int>(bytes.at(i));
    if (status < 128) {
      if (running < 0) {
        error->offset = i;
        return std::nullopt;
      }
      status = running;
    } else {
      ++i;
    }
    event.status = status;
    if (status >= 0x80 && status <= 0xEF) {
      running = status;
      const int high = status / 16;
      const int count = high == 0xC || high == 0xD ? 1 : 2;
      for (int k = 0; k < count; ++k) {
        if (i >= end) {
          error->offset = event_start;
          return std::nullopt;
        }
        if (bytes.at(i) >= 128) {
          error->offset = i;
          return std::nullopt;
        }
        event.data.push_back(static_cast<int>(bytes.at(i)));
        ++i;
      }
    } else if (status == 0xF0 || status == 0xF7 || status == 0xFF) {
      if (status == 0xFF) {
        if (i >= end) {
          error->offset = event_start;
          return std::nullopt;
        }
        event.meta = static_cast<int>(bytes.at(i));
        ++i;
      }
      const uint64_t number_start = i;
      uint64_t size = 0;
      if (!read_number(&size, &too_long)) {
        error->offset = event_start;
        return std::nullopt;
      }
      if (too_long) {
        error->offset = number_start;
        return std::nullopt;
      }
      if (end - i < size) {
        error->offset = event_start;
        return std::nullopt;
      }
      for (uint64_t k = 0; k < size && status == 0xFF; ++k) {
        event.payload.push_back(static_cast<int>(bytes.at(i + k)));
      }
      i += size;
      if (event.meta == 0x51) {
        if (size != 3) {
          error->offset = event_start;
          return std::nullopt;
        }
        if (event.payload[0] + event.payload[1] + event.payload[2] == 0) {
          error->offset = event_start;
          return std::nullopt;
        }
      }
    } else {
      error->offset = i - 1;
      return std::nullopt;
    }
    events.push_back(event);
    if (event.meta == 0x2F) {
      if (i != end) {
        error->offset = i;
        return std::nullopt;
      }
      return events;
    }
  }
}

// An event for a score: (tick, track, kind, numbers, text), in the model's
// words: kind 0 a name, 1 a time signature, 2 a key signature, 3 a
// program change.
using ScoreEvent =
    std::tuple<uint64_t, int, int, std::vector<int>, std::string>;
std::vector<ScoreEvent> model_score_events;

std::optional<MidiSong> model_read(std::string_view file, ModelError* error) {
  model_score_events.clear();
  std::vector<std::tuple<uint64_t, int, size_t, ScoreEvent>> score_events;
  const Bytes bytes{file};
  const uint64_t size = file.size();
  error->offset = 0;
  if (size < 4 || file.substr(0, 4) != "MThd") return std::nullopt;
  if (size < 14) return std::nullopt;
  const uint64_t header_size = bytes.number(4, 4);
  if (header_size < 6 || header_size > size - 8) return std::nullopt;
  MidiSong song;
  song.format = static_cast<int>(bytes.number(8, 2));
  if (song.format >= 2) {
    error->offset = 8;
    return std::nullopt;
  }
  song.tracks = static_cast<int>(bytes.number(10, 2));
  const uint64_t division = bytes.number(12, 2);
  error->offset = 12;
  if (division >= 0x8000) {
    const int frames = 256 - static_cast<int>(division / 256);
    const int ticks = static_cast<int>(division % 256);
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30) {
      return std::nullopt;
    }
    if (ticks == 0) return std::nullopt;
    song.division.frames_per_second = frames;
    song.division.ticks_per_frame = ticks;
  } else {
    if (division == 0) return std::nullopt;
    song.division.ticks_per_beat = static_cast<int>(division);
  }

  // (start, track, index of the note on) for the order of the notes.
  std::vector<std::tuple<uint64_t, int, size_t, MidiNote>> notes;
  std::vector<std::tuple<uint64_t, int, size_t, MidiTempo>> tempos;
  uint64_t at = 8 + header_size;
  int track = 0;
  while (track < song.tracks) {
    error->offset = at;
    if (size - at < 8) return std::nullopt;
    const uint64_t length = bytes.number(at + 4, 4);
    if (length > size - at - 8) return std::nullopt;
    if (file.substr(at, 4) != "MTrk") {
      at += 8 + length;
      continue;
    }
    ++track;
    auto events = model_events(bytes, at, at + 8, at + 8 + length, error);
    if (!events) return std::nullopt;
    // The notes open: (channel, key, index into `notes`), oldest first.
    std::vector<std::tuple<int, int, size_t>> open;
    for (const Event& event : *events) {
      const int kind = event.status / 16;
      const int channel = event.status % 16 + 1;
      if (kind == 9 && event.data[1] > 0) {
        open.emplace_back(channel, event.data[0], notes.size());
        notes.emplace_back(event.tick, track, notes.size(),
                           MidiNote{event.tick, event.tick, event.data[0],
                                    channel, track, event.data[1]});
      } else if (kind == 8 || kind == 9) {
        for (size_t k = 0; k < open.size(); ++k) {
          if (std::get<0>(open[k]) == channel &&
              std::get<1>(open[k]) == event.data[0]) {
            std::get<3>(notes[std::get<2>(open[k])]).end = event.tick;
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
            break;
          }
        }
      } else if (kind == 0xC) {
        score_events.emplace_back(
            event.tick, track, score_events.size(),
            ScoreEvent{event.tick, track, 3, {channel, event.data[0]}, ""});
      } else if (event.meta == 0x03) {
        std::string name;
        for (size_t k = 0; k < event.payload.size() && k < 256; ++k) {
          name.push_back(static_cast<char>(event.payload[k]));
        }
        score_events.emplace_back(event.tick, track, score_events.size(),
                                  ScoreEvent{event.tick, track, 0, {}, name});
      } else if (event.meta == 0x58 && event.payload.size() == 4) {
        const int power = event.payload[1];
        const int unit = power < 32 ? static_cast<int>(1u << power) : 0;
        score_events.emplace_back(
            event.tick, track, score_events.size(),
            ScoreEvent{event.tick, track, 1, {event.payload[0], unit}, ""});
      } else if (event.meta == 0x59 && event.payload.size() == 2) {
        const int sharps =
            event.payload[0] < 128 ? event.payload[0] : event.payload[0] - 256;
        score_events.emplace_back(
            event.tick, track, score_events.size(),
            ScoreEvent{event.tick, track, 2, {sharps, event.payload[1]}, ""});
      } else if (event.meta == 0x51) {
        const uint32_t tempo =
            static_cast<uint32_t>(event.payload[0] * 65536 +
                                  event.payload[1] * 256 + event.payload[2]);
        tempos.emplace_back(event.tick, track, tempos.size(),
                            MidiTempo{event.tick, tempo});
      }
    }
    const uint64_t track_end = events->back().tick;
    for (const auto& still_open : open) {
      std::get<3>(notes[std::get<2>(still_open)]).end = track_end;
    }
    song.end = std::max(song.end, track_end);
    at += 8 + length;
  }
  std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           std::make_tuple(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  std::sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           std::make_tuple(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  for (const auto& note : notes) song.notes.push_back(std::get<3>(note));
  for (const auto& tempo : tempos) song.tempos.push_back(std::get<3>(tempo));
  std::sort(
      score_events.begin(), score_events.end(),
      [](const auto& a, const auto& b) {
        return std::make_tuple(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::make_tuple(std::get<0>(b), std::get<1>(b), std::get<2>(b));
      });
  for (const auto& event : score_events) {
    model_score_events.push_back(std::get<3>(event));
  }
  return song;
}

// The time at `tick` in beats or milliseconds, summed span by span.
double model_time(const MidiSong& song, uint64_t tick, bool beats) {
  const auto& division = song.division;
  double rate = division.frames_per_second == 29 ? 30000.0 / 1001.0
                                                 : division.frames_per_second;
  rate *= division.ticks_per_frame;  // ticks a second, for SMPTE
  double total = 0;
  uint64_t from = 0;
  uint32_t tempo = songentry::kMidiDefaultTempo;
  auto add = [&](uint64_t to) {
    const double ticks = static_cast<double>(to - from);
    if (division.ticks_per_beat != 0) {
      total += beats ? ticks / division.ticks_per_beat
                     : ticks * tempo / division.ticks_per_beat / 1000.0;
    } else {
      total += beats ? ticks / rate * 1e6 / tempo : ticks / rate * 1000.0;
    }
    from = to;
  };
  for (const MidiTempo& change : song.tempos) {
    if (change.tick >= tick) break;
    add(change.tick);
    tempo = change.microseconds_per_beat;
  }
  add(tick);
  return total;
}

// A letter and its delay.
using ModelNote = std::pair<char, double>;

// The melody as melody_of (midi_melody.h) makes it, for the default
// letters and an unknown pitch as a rest or the nearest one.
std::optional<std::vector<ModelNote>> model_melody(const MidiSong& song,
                                                   int channel, bool nearest,
                                                   bool beats,
                                                   uint64_t* dropped,
                                                   uint64_t* no_length) {
  std::vector<MidiNote> part;
  for (const MidiNote& note : song.notes) {
    if (channel != 0 ? note.channel == channel : note.channel != 10) {
      part.push_back(note);
    }
  }
  if (part.empty() && !song.notes.empty()) return std::nullopt;
  // The letters of the default meaning: A to G octave 4, a to g octave 5.
  const std::string letters = "CDEFGABcdefgab";
  const int pitches[] = {60, 62, 64, 65, 67, 69, 71,
                         72, 74, 76, 77, 79, 81, 83};
  auto letter_of = [&](int pitch) -> int {
    for (size_t k = 0; k < letters.size(); ++k) {
      if (pitches[k] == pitch) return letters[k];
    }
    return -1;
  };
  std::vector<uint64_t> ticks = {0, song.end};
  for (const MidiNote& note : part) {
    ticks.push_back(note.start);
    ticks.push_back(note.end);
  }
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  std::vector<bool> heard(part.size());
  // (first tick, note or -1) of each stretch of one note.
  std::vector<std::pair<uint64_t, long>> stretches;
  for (size_t t = 0; t + 1 < ticks.size(); ++t) {
    long best = -1;
    for (size_t k = 0; k < part.size(); ++k) {
      if (part[k].start > ticks[t] || part[k].end <= ticks[t]) continue;
      if (best < 0 || std::make_tuple(part[k].pitch, part[k].start, k) >
                          std::make_tuple(part[best].pitch, part[best].start,
                                          static_cast<size_t>(best))) {
        best = static_cast<long>(k);
      }
    }
    if (best >= 0) heard[best] = true;
    if (stretches.empty() || stretches.back().second != best) {
      stretches.emplace_back(ticks[t], best);
    }
  }
  *dropped = 0;
  *no_length = 0;
  for (size_t k = 0; k < part.size(); ++k) {
    if (part[k].end == part[k].start) {
      ++*no_length;
    } else if (!heard[k]) {
      ++*dropped;
    }
  }
  std::vector<std::tuple<uint64_t, uint64_t, char>> pieces;
  for (size_t s = 0; s < stretches.size(); ++s) {
    const uint64_t start = stretches[s].first;
    const uint64_t stop =
        s + 1 < stretches.size() ? stretches[s + 1].first : ticks.back();
    int letter = 'z';
    if (stretches[s].second >= 0) {
      const int pitch = part[static_cast<size_t>(stretches[s].second)].pitch;
      letter = letter_of(pitch);
      if (letter < 0 && nearest) {
        for (int d = 1; letter < 0; ++d) {
          letter = letter_of(pitch - d);
          if (letter < 0) letter = letter_of(pitch + d);
        }
      }
      if (letter < 0) letter = 'z';
    }
    if (letter == 'z' && !pieces.empty() && std::get<2>(pieces.back()) == 'z') {
      std::get<1>(pieces.back()) = stop;
    } else {
      pieces.emplace_back(start, stop, static_cast<char>(letter));
    }
  }
  std::vector<ModelNote> notes;
  notes.reserve(pieces.size());
  for (const auto& [start, stop, letter] : pieces) {
    notes.emplace_back(
        letter, model_time(song, stop, beats) - model_time(song, start, beats));
  }
  return notes;
}

// Whether the delays agree: to the precision of a binary32, and of the
// doubles both sides take the difference of, which grow with the tune.
bool close(double model, float real, double scale) {
  return std::abs(model - static_cast<double>(real)) <=
         1e-6 * std::max(1.0, std::abs(model)) + 1e-12 * scale;
}

void check_melody(std::string_view file, const MidiSong& song, int channel,
                  bool nearest, bool beats) {
  songentry::MelodyOptions options;
  options.channel = channel;
  options.unknown = nearest ? songentry::UnknownPitches::kNearest
                            : songentry::UnknownPitches::kAsRest;
  options.unit = beats ? songentry::DelayUnit::kBeats
                       : songentry::DelayUnit::kMilliseconds;
  songentry::Melody melody;
  std::string err;
  options.notation_gaps = false;
  const bool accepted = songentry::melody_of(file, options, &melody, &err);
  uint64_t dropped = 0;
  uint64_t no_length = 0;
  const auto model =
      model_melody(song, channel, nearest, beats, &dropped, &no_length);
  if (accepted != model.has_value()) finding("the melody's refusal differs");
  if (!accepted) return;
  if (melody.dropped != dropped) finding("the dropped notes differ");
  if (melody.no_length != no_length) {
    finding("the notes of no length differ");
  }
  if (melody.notes.size() != model->size()) finding("the melody differs");
  const double scale = model_time(song, song.end, beats);
  for (size_t k = 0; k < model->size(); ++k) {
    if (melody.notes[k].letter != (*model)[k].first) {
      finding("a letter of the melody differs");
    }
    if (!close((*model)[k].second, melody.notes[k].delay, scale)) {
      finding("a delay of the melody differs");
    }
  }
}

// The score's events as the reader hands them out, in the model's words.
std::vector<ScoreEvent> reader_score_events(std::string_view file) {
  songentry::MidiMemory memory(file);
  songentry::MidiReader reader(&memory);
  songentry::MidiError error;
  std::vector<ScoreEvent> events;
  if (!reader.open(&error)) finding("the reader opens the file no more");
  songentry::MidiEvent event;
  using Kind = songentry::MidiEventKind;
  while (reader.next(&event, &error)) {
    switch (event.kind) {
      case Kind::kTrackName:
        events.emplace_back(event.tick, event.track, 0, std::vector<int>{},
                            event.text);
        break;
      case Kind::kTimeSignature:
        events.emplace_back(
            event.tick, event.track, 1,
            std::vector<int>{event.key, static_cast<int>(event.tempo)}, "");
        break;
      case Kind::kKeySignature:
        events.emplace_back(event.tick, event.track, 2,
                            std::vector<int>{event.key, event.velocity}, "");
        break;
      case Kind::kProgram:
        events.emplace_back(event.tick, event.track, 3,
                            std::vector<int>{event.channel, event.key}, "");
        break;
      default:
        break;
    }
  }
  if (!error.message.empty()) finding("the reader refuses the file on a pass");
  return events;
}

std::vector<songentry::MelodyStretch> stretches_of(
    std::string_view file, const songentry::MelodyOptions& options) {
  songentry::MidiMemory memory(file);
  songentry::MidiReader reader(&memory);
  songentry::MidiError error;
  std::vector<songentry::MelodyStretch> stretches;
  songentry::MelodyCounts counts;
  std::string err;
  if (!reader.open(&error)) finding("the reader opens the file no more");
  if (!songentry::read_melody(
          &reader, options, nullptr,
          [&stretches](const songentry::MelodyStretch& stretch) {
            stretches.push_back(stretch);
          },
          &counts, &err, &error)) {
    stretches.clear();
  }
  return stretches;
}

void check_following(const std::vector<songentry::MelodyStretch>& stretches) {
  for (size_t k = 0; k < stretches.size(); ++k) {
    const auto& stretch = stretches[k];
    if (!(stretch.end_beats > stretch.start_beats) ||
        !std::isfinite(stretch.end_beats)) {
      finding("a stretch of no length");
    }
    if (k > 0 && stretch.start_beats != stretches[k - 1].end_beats) {
      finding("a hole between two stretches");
    }
  }
}

// The notation gaps and the grid, against the plain melody.
void check_gaps_and_grid(std::string_view file) {
  songentry::MelodyOptions plain;
  plain.notation_gaps = false;
  const auto kept = stretches_of(file, plain);
  if (kept.empty()) return;
  check_following(kept);
  const auto closed = stretches_of(file, songentry::MelodyOptions());
  check_following(closed);
  double dropped = 0;
  if (kept.front().pitch == songentry::kRest &&
      kept.front().end_beats - kept.front().start_beats <
          songentry::kNotationGap) {
    dropped = kept.front().end_beats - kept.front().start_beats;
  }
  const double plain_length = kept.back().end_beats - kept.front().start_beats;
  const double closed_length =
      closed.empty() ? 0 : closed.back().end_beats - closed.front().start_beats;
  if (std::abs(plain_length - dropped - closed_length) >
      1e-9 * std::max(1.0, plain_length)) {
    finding("the notation gaps change the melody's length");
  }
  songentry::MelodyOptions grid;
  grid.quantize = songentry::QuantizeGrid();
  const auto quantized = stretches_of(file, grid);
  check_following(quantized);
  for (const auto& stretch : quantized) {
    const double quarters = stretch.start_beats * 4;
    const double thirds = stretch.start_beats * 3;
    if (std::abs(quarters - std::round(quarters)) > 1e-6 &&
        std::abs(thirds - std::round(thirds)) > 1e-6) {
      finding("a stretch on the grid starts off it");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  MidiSong song;
  songentry::MidiError error;
  const bool accepted = songentry::read_midi(file, &song, &error);
  ModelError model_error{};
  const std::optional<MidiSong> model = model_read(file, &model_error);
  if (accepted != model.has_value()) {
    finding(accepted ? "the reader accepts what the model refuses"
                     : "the reader refuses what the model accepts");
  }
  if (!accepted) {
    if (error.offset != model_error.offset) {
      finding("the reader refuses at another byte offset");
    }
    if (error.message.empty()) finding("a refusal without a message");
    return 0;
  }
  if (!(song == *model)) finding("the notes, tempos or end differ");
  if (reader_score_events(file) != model_score_events) {
    finding("the names, signatures or programs differ");
  }
  check_gaps_and_grid(file);
  check_melody(file, song, 0, false, true);
  check_melody(file, song, 10, true, false);
  return 0;
}
