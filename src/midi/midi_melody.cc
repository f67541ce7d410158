#include "midi/midi_melody.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

namespace songentry {
namespace {

constexpr int kNoLetter = -1;
constexpr size_t kSilence = static_cast<size_t>(-1);

// Frames a second of an SMPTE division; 29 is 29.97 drop frame.
double frame_rate(int frames_per_second) {
  return frames_per_second == 29 ? 30000.0 / 1001.0 : frames_per_second;
}

}  // namespace

LetterMeanings melody_letters(const MelodyOptions& options) {
  return letter_meanings(
      options.octave, options.maps,
      options.letters_follow_key ? options.key : std::optional<Key>());
}

namespace {

// The letter of each pitch, or kNoLetter.
std::array<int, kMaxPitch + 1> letters_of_pitches(
    const MelodyOptions& options) {
  const LetterMeanings meanings = melody_letters(options);
  std::array<int, kMaxPitch + 1> letters;
  letters.fill(kNoLetter);
  for (char upper = 'A'; upper <= 'G'; ++upper) {
    for (char letter : {upper, static_cast<char>(upper - 'A' + 'a')}) {
      const int pitch = meanings.of(letter);
      if (pitch >= 0 && letters[pitch] == kNoLetter) {
        letters[pitch] = static_cast<unsigned char>(letter);
      }
    }
  }
  // The maps win, the last one first: a letter a later map took elsewhere
  // no longer means the pitch.
  for (const auto& [letter, pitch] : options.maps) {
    if (pitch >= 0 && meanings.of(letter) == pitch) {
      letters[pitch] = static_cast<unsigned char>(letter);
    }
  }
  return letters;
}

// The pitch nearest `pitch` that has a letter, the lower of two as near;
// kRest when no pitch has one.
int nearest_with_letter(int pitch,
                        const std::array<int, kMaxPitch + 1>& letters) {
  for (int distance = 1; distance <= kMaxPitch; ++distance) {
    if (pitch - distance >= 0 && letters[pitch - distance] != kNoLetter) {
      return pitch - distance;
    }
    if (pitch + distance <= kMaxPitch &&
        letters[pitch + distance] != kNoLetter) {
      return pitch + distance;
    }
  }
  return kRest;
}

bool in_part(const MidiNote& note, const MelodyOptions& options) {
  if (options.track != 0 && note.track != options.track) return false;
  if (options.channel != 0) return note.channel == options.channel;
  return note.channel != kMidiDrumChannel;
}

std::string part_name(const MelodyOptions& options) {
  std::string name;
  if (options.track != 0) name = "track " + std::to_string(options.track);
  if (options.channel != 0) {
    if (!name.empty()) name += ", ";
    name += "channel " + std::to_string(options.channel);
  } else {
    if (!name.empty()) name += ", ";
    name += "any channel but 10 (drums)";
  }
  return name;
}

// Where the notes of the file are: "track 1 channel 10, track 2 channel 1".
std::string where_notes_are(const MidiSong& song) {
  std::set<std::pair<int, int>> parts;
  for (const MidiNote& note : song.notes) {
    parts.emplace(note.track, note.channel);
  }
  std::string where;
  for (const auto& [track, channel] : parts) {
    if (!where.empty()) where += ", ";
    where += "track " + std::to_string(track) + " channel " +
             std::to_string(channel);
  }
  return where;
}

// A stretch of the melody, in ticks: a note of the part, or kSilence.
struct Piece {
  uint64_t start;
  size_t note;
};

// The starts and ends of the notes that sound, in order of tick, ends
// before starts at one tick: a note that ends where another starts does not
// sound beside it.
std::vector<std::tuple<uint64_t, bool, size_t>> sounding_events(
    const std::vector<MidiNote>& notes) {
  std::vector<std::tuple<uint64_t, bool, size_t>> events;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].end == notes[i].start) continue;
    events.emplace_back(notes[i].start, true, i);
    events.emplace_back(notes[i].end, false, i);
  }
  std::sort(events.begin(), events.end());
  return events;
}

// The highest note sounding at every moment, as pieces from tick 0 to
// `end`, and which notes were ever the highest.
std::vector<Piece> highest_notes(const std::vector<MidiNote>& notes,
                                 uint64_t end, std::vector<bool>* heard) {
  const auto events = sounding_events(notes);
  // Highest last: by pitch, then the later struck.
  std::set<std::tuple<int, uint64_t, size_t>> sounding;
  std::vector<Piece> pieces;
  if (events.empty() || std::get<0>(events.front()) > 0) {
    pieces.push_back({0, kSilence});
  }
  for (size_t i = 0; i < events.size();) {
    const uint64_t tick = std::get<0>(events[i]);
    for (; i < events.size() && std::get<0>(events[i]) == tick; ++i) {
      const auto& [at, starts, index] = events[i];
      const auto key =
          std::make_tuple(notes[index].pitch, notes[index].start, index);
      if (starts) {
        sounding.insert(key);
      } else {
        sounding.erase(key);
      }
    }
    const size_t top =
        sounding.empty() ? kSilence : std::get<2>(*sounding.rbegin());
    if (!pieces.empty() && top == pieces.back().note) continue;
    pieces.push_back({tick, top});
    if (top != kSilence) (*heard)[top] = true;
  }
  // The silence after the last note is no piece where the file ends there.
  if (pieces.size() > 1 && pieces.back().start == end) pieces.pop_back();
  if (end == 0) pieces.clear();
  return pieces;
}

std::string count_of(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " note" : " notes");
}

}  // namespace

MidiClock::MidiClock(const MidiSong& song) {
  const MidiDivision& division = song.division;
  if (division.ticks_per_beat != 0) {
    ticks_per_beat_ = division.ticks_per_beat;
  } else {
    ticks_per_millisecond_ = frame_rate(division.frames_per_second) *
                             division.ticks_per_frame / 1000.0;
  }
  spans_.push_back(Span{0, 0, 0, kMidiDefaultTempo});
  for (const MidiTempo& tempo : song.tempos) {
    if (tempo.tick != spans_.back().tick) {
      spans_.push_back(
          Span{tempo.tick, beats(tempo.tick), milliseconds(tempo.tick), 0});
    }
    spans_.back().tempo = tempo.microseconds_per_beat;
  }
}

const MidiClock::Span& MidiClock::span_at(uint64_t tick) const {
  auto after = std::upper_bound(
      spans_.begin(), spans_.end(), tick,
      [](uint64_t value, const Span& span) { return value < span.tick; });
  return *(after - 1);
}

double MidiClock::beats(uint64_t tick) const {
  if (ticks_per_beat_ != 0) return static_cast<double>(tick) / ticks_per_beat_;
  const Span& span = span_at(tick);
  return span.beats +
         (milliseconds(tick) - span.milliseconds) * 1000.0 / span.tempo;
}

double MidiClock::milliseconds(uint64_t tick) const {
  if (ticks_per_beat_ == 0) {
    return static_cast<double>(tick) / ticks_per_millisecond_;
  }
  const Span& span = span_at(tick);
  return span.milliseconds + static_cast<double>(tick - span.tick) *
                                 span.tempo / ticks_per_beat_ / 1000.0;
}

namespace {

// The notes of the part `options` choose, into *part. Returns false with
// *err set when the part names no track of the file, or holds no note in a
// file that holds some.
bool select_part(const MidiSong& song, const MelodyOptions& options,
                 std::vector<MidiNote>* part, std::string* err) {
  if (options.track > song.tracks) {
    *err = "there is no track " + std::to_string(options.track) +
           "; the file has " + std::to_string(song.tracks);
    return false;
  }
  for (const MidiNote& note : song.notes) {
    if (in_part(note, options)) part->push_back(note);
  }
  if (part->empty() && !song.notes.empty()) {
    *err = "no note in " + part_name(options) + "; the notes are in " +
           where_notes_are(song) + " (--track and --channel choose)";
    return false;
  }
  return true;
}

// A stretch of the song, in ticks, and its letter.
struct Stretch {
  uint64_t start;
  uint64_t end;
  char letter;
};

struct Lettered {
  std::vector<Stretch> stretches;
  // How many pieces of each pitch had no letter.
  std::map<int, uint64_t> unknown;
};

// The pieces as letters, rests that follow one another joined.
Lettered lettered(const std::vector<Piece>& pieces,
                  const std::vector<MidiNote>& part, uint64_t end,
                  const MelodyOptions& options) {
  const auto letters = letters_of_pitches(options);
  Lettered result;
  std::vector<Stretch>& stretches = result.stretches;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const uint64_t stop = i + 1 < pieces.size() ? pieces[i + 1].start : end;
    int pitch = pieces[i].note == kSilence ? kRest : part[pieces[i].note].pitch;
    if (pitch != kRest && letters[pitch] == kNoLetter) {
      ++result.unknown[pitch];
      pitch = options.unknown == UnknownPitches::kNearest
                  ? nearest_with_letter(pitch, letters)
                  : kRest;
    }
    if (pitch == kRest && !stretches.empty() &&
        stretches.back().letter == options.rest_letter) {
      stretches.back().end = stop;
      continue;
    }
    const char letter = pitch == kRest ? options.rest_letter
                                       : static_cast<char>(letters[pitch]);
    stretches.push_back({pieces[i].start, stop, letter});
  }
  return result;
}

// "no letter stands for C#4 (2 notes), F#4 (1 note)"
std::string no_letter_for(const std::map<int, uint64_t>& unknown) {
  std::string message = "no letter stands for ";
  bool first = true;
  for (const auto& [pitch, count] : unknown) {
    if (!first) message += ", ";
    first = false;
    message += pitch_name(pitch) + " (" + count_of(count) + ")";
  }
  return message;
}

}  // namespace

bool melody_of(const MidiSong& song, const MelodyOptions& options,
               Melody* melody, std::string* err) {
  *melody = Melody();
  std::vector<MidiNote> part;
  if (!select_part(song, options, &part, err)) return false;
  std::vector<bool> heard(part.size());
  uint64_t end = song.end;
  for (const MidiNote& note : part) end = std::max(end, note.end);
  const std::vector<Piece> pieces = highest_notes(part, end, &heard);
  // A note of no length is never heard, and not for the melody's sake.
  melody->no_length = static_cast<uint64_t>(std::count_if(
      part.begin(), part.end(),
      [](const MidiNote& note) { return note.end == note.start; }));
  melody->dropped =
      static_cast<uint64_t>(std::count(heard.begin(), heard.end(), false)) -
      melody->no_length;
  const Lettered letters = lettered(pieces, part, end, options);
  if (!letters.unknown.empty()) {
    const std::string pitches = no_letter_for(letters.unknown);
    switch (options.unknown) {
      case UnknownPitches::kError:
        *err = pitches +
               "; --map L=PITCH gives a pitch a letter, --unknown nearest or "
               "--unknown rest takes them otherwise";
        return false;
      case UnknownPitches::kNearest:
        melody->unknown = pitches + "; taken as the nearest pitch that has one";
        break;
      case UnknownPitches::kAsRest:
        melody->unknown = pitches + "; taken as rests";
        break;
    }
  }
  const MidiClock clock(song);
  melody->notes.reserve(letters.stretches.size());
  for (const Stretch& stretch : letters.stretches) {
    const double length =
        options.unit == DelayUnit::kBeats
            ? clock.beats(stretch.end) - clock.beats(stretch.start)
            : clock.milliseconds(stretch.end) -
                  clock.milliseconds(stretch.start);
    Note note;
    note.letter = stretch.letter;
    note.delay = static_cast<float>(length);
    melody->notes.push_back(note);
  }
  return true;
}

}  // namespace songentry
