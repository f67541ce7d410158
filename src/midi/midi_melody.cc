#include "midi/midi_melody.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "score/letter_choice.h"

namespace songentry {
namespace {

constexpr int kNoLetter = -1;
// Times closer than this, in beats, are one.
constexpr double kSameTime = 1e-9;
// A played note is held at least this part of its written length...
constexpr double kHeldLeast = 0.7;
// ...and its start may be this far off, in beats.
constexpr double kJitter = 0.0625;

// Frames a second of an SMPTE division; 29 is 29.97 drop frame.
double frame_rate(int frames_per_second) {
  return frames_per_second == 29 ? 30000.0 / 1001.0 : frames_per_second;
}

// A moment of the file: beats and milliseconds from its start, and the
// milliseconds a beat lasts there.
struct Moment {
  double beats = 0;
  double ms = 0;
  double ms_per_beat = kMidiDefaultTempo / 1000.0;

  // The moment `beats` away, at this moment's tempo.
  Moment moved_to(double to) const {
    return Moment{to, ms + (to - beats) * ms_per_beat, ms_per_beat};
  }
};

// Time at a tick of the file, the tempo events taken as they come, each
// tick asked for no earlier than the last tempo's.
class RunningClock {
 public:
  explicit RunningClock(const MidiDivision& division) {
    if (division.ticks_per_beat != 0) {
      ticks_per_beat_ = division.ticks_per_beat;
    } else {
      ticks_per_millisecond_ = frame_rate(division.frames_per_second) *
                               division.ticks_per_frame / 1000.0;
    }
  }

  void tempo(uint64_t tick, uint32_t microseconds_per_beat) {
    const Moment here = at(tick);
    tick_ = tick;
    beats_ = here.beats;
    ms_ = here.ms;
    tempo_ = microseconds_per_beat;
  }

  Moment at(uint64_t tick) const {
    Moment moment;
    moment.ms_per_beat = tempo_ / 1000.0;
    if (ticks_per_beat_ != 0) {
      moment.beats = static_cast<double>(tick) / ticks_per_beat_;
      moment.ms = ms_ + static_cast<double>(tick - tick_) * tempo_ /
                            ticks_per_beat_ / 1000.0;
    } else {
      moment.ms = static_cast<double>(tick) / ticks_per_millisecond_;
      moment.beats = beats_ + (moment.ms - ms_) * 1000.0 / tempo_;
    }
    return moment;
  }

 private:
  double ticks_per_beat_ = 0;
  double ticks_per_millisecond_ = 0;  // for SMPTE time
  // Where the tempo in force starts.
  uint64_t tick_ = 0;
  double beats_ = 0;
  double ms_ = 0;
  uint32_t tempo_ = kMidiDefaultTempo;
};

}  // namespace

LetterMeanings melody_letters(const MelodyOptions& options) {
  return letter_meanings(
      options.octave, options.maps,
      options.letters_follow_key ? options.key : std::optional<Key>());
}

namespace {

// The letter of each pitch, or kNoLetter.
std::vector<int> letters_of_pitches(const MelodyOptions& options) {
  const LetterMeanings meanings = melody_letters(options);
  std::vector<int> letters(kMaxPitch + 1, kNoLetter);
  for (char upper = 'A'; upper <= 'G'; ++upper) {
    for (char letter : {upper, static_cast<char>(upper - 'A' + 'a')}) {
      const int pitch = meanings.of(letter);
      if (pitch >= 0 && letters[static_cast<size_t>(pitch)] == kNoLetter) {
        letters[static_cast<size_t>(pitch)] =
            static_cast<unsigned char>(letter);
      }
    }
  }
  // The maps win, the last one first: a letter a later map took elsewhere
  // no longer means the pitch.
  for (const auto& [letter, pitch] : options.maps) {
    if (pitch >= 0 && meanings.of(letter) == pitch) {
      letters[static_cast<size_t>(pitch)] = static_cast<unsigned char>(letter);
    }
  }
  return letters;
}

// The pitch nearest `pitch` that has a letter, the lower of two as near;
// kRest when no pitch has one.
int nearest_with_letter(int pitch, const std::vector<int>& letters) {
  for (int distance = 1; distance <= kMaxPitch; ++distance) {
    const int below = pitch - distance;
    const int above = pitch + distance;
    if (below >= 0 && letters[static_cast<size_t>(below)] != kNoLetter) {
      return below;
    }
    if (above <= kMaxPitch &&
        letters[static_cast<size_t>(above)] != kNoLetter) {
      return above;
    }
  }
  return kRest;
}

bool in_part(const MidiEvent& note, const MelodyOptions& options) {
  if (options.track != 0 && note.track != options.track) return false;
  if (options.channel != 0) return note.channel == options.channel;
  return note.channel != kMidiDrumChannel;
}

std::string part_name(const MelodyOptions& options) {
  std::string name;
  if (options.track != 0) name = "track " + std::to_string(options.track);
  if (!name.empty()) name += ", ";
  if (options.channel != 0) {
    name += "channel " + std::to_string(options.channel);
  } else {
    name += "any channel but 10 (drums)";
  }
  return name;
}

// Where the notes of the file are: "track 1 channel 10, track 2 channel 1".
std::string where_notes_are(const std::set<std::pair<int, int>>& parts) {
  std::string where;
  for (const auto& [track, channel] : parts) {
    if (!where.empty()) where += ", ";
    where += "track " + std::to_string(track) + " channel " +
             std::to_string(channel);
  }
  return where;
}

std::string count_of(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " note" : " notes");
}

// A stretch of the melody as the highest note sounding gives it: a note,
// or a silence (kRest), and where its note started (`start` for a
// silence).
struct Piece {
  Moment start;
  Moment stop;
  int pitch = kRest;
  double onset = 0;  // in beats
  double beats() const { return stop.beats - start.beats; }
};

using PieceSink = std::function<void(const Piece&)>;

// The highest note sounding at every moment, from the notes' starts and
// ends as they come, in order of tick: at each tick, once all its events
// are in.
class HighestNote {
 public:
  HighestNote(RunningClock* clock, MelodyCounts* counts, PieceSink put)
      : clock_(clock), counts_(counts), put_(std::move(put)) {}

  void start(uint64_t tick, uint64_t id, int pitch) {
    at(tick);
    sounding_.emplace(std::make_tuple(pitch, tick, id),
                      Sounding{clock_->at(tick).beats, false});
  }

  // Ends the note `id` of `pitch` struck at `start`, if it is of the part.
  void end(uint64_t tick, uint64_t id, int pitch, uint64_t start) {
    auto open = sounding_.find(std::make_tuple(pitch, start, id));
    if (open == sounding_.end()) return;  // not of the part
    at(tick);
    if (start == tick) {
      ++counts_->no_length;
    } else if (!open->second.heard) {
      ++counts_->dropped;
    }
    sounding_.erase(open);
  }

  // Ends the melody at `end`, the latest end of a track.
  void finish(uint64_t end) {
    settle();
    if (piece_tick_ < end) {
      piece_.stop = clock_->at(end);
      put_(piece_);
    }
  }

  // Settles the tick before `tick` (before the clock's tempo changes
  // there).
  void reach(uint64_t tick) {
    if (tick != tick_) settle();
  }

 private:
  // Read through the map's iterators, which cppcheck does not follow.
  struct Sounding {
    // cppcheck-suppress unusedStructMember
    double onset;  // in beats
    // cppcheck-suppress unusedStructMember
    bool heard;
  };

  // Moves on to `tick`, settling the tick before it.
  void at(uint64_t tick) {
    if (tick != tick_) settle();
    tick_ = tick;
    dirty_ = true;
  }

  // The highest note once every event of tick_ is in.
  void settle() {
    if (!dirty_) return;
    dirty_ = false;
    const bool silent = sounding_.empty();
    const auto highest = sounding_.rbegin();
    const uint64_t top = silent ? 0 : std::get<2>(highest->first);
    if (!silent) highest->second.heard = true;
    if (silent == (piece_.pitch == kRest) && (silent || top == piece_id_)) {
      return;
    }
    const Moment now = clock_->at(tick_);
    if (tick_ != piece_tick_) {
      piece_.stop = now;
      put_(piece_);
    }
    piece_tick_ = tick_;
    piece_.start = now;
    if (silent) {
      piece_.pitch = kRest;
      piece_.onset = now.beats;
    } else {
      piece_.pitch = std::get<0>(highest->first);
      piece_.onset = highest->second.onset;
      piece_id_ = top;
    }
  }

  RunningClock* clock_;
  MelodyCounts* counts_;
  PieceSink put_;
  // The notes of the part sounding, by (pitch, start, id): highest last,
  // by pitch, then the later struck, then the later read.
  std::map<std::tuple<int, uint64_t, uint64_t>, Sounding> sounding_;
  uint64_t tick_ = 0;
  bool dirty_ = false;
  // The piece being made: from the start a silence.
  Piece piece_;
  uint64_t piece_tick_ = 0;
  uint64_t piece_id_ = 0;
};

// Notation programs' gaps closed (see midi_melody.h).
class NotationGaps {
 public:
  explicit NotationGaps(PieceSink put) : put_(std::move(put)) {}

  void add(const Piece& piece) {
    const bool short_silence =
        piece.pitch == kRest && piece.beats() < kNotationGap;
    if (short_silence) {
      if (pending_) {
        pending_->stop = piece.stop;
        gap_ = piece.beats();
      }  // else before the first note: dropped
      return;
    }
    if (piece.pitch == kRest && pending_ && pending_->pitch != kRest &&
        gap_ > 0) {
      // A rest: the note before it ends as late as the program's gap
      // between notes says it should.
      const Moment end = pending_->stop.moved_to(pending_->stop.beats + gap_);
      pending_->stop = end;
      Piece rest = piece;
      rest.start = end;
      put_(*pending_);
      pending_ = rest;
      return;
    }
    if (piece.pitch != kRest && pending_ && pending_->pitch != kRest &&
        piece.onset < piece.start.beats &&
        piece.start.beats - piece.onset < kNotationGap &&
        pending_->start.beats < piece.onset) {
      const Moment onset = piece.start.moved_to(piece.onset);
      pending_->stop = onset;
      Piece moved = piece;
      moved.start = onset;
      put_(*pending_);
      pending_ = moved;
      return;
    }
    if (pending_) put_(*pending_);
    pending_ = piece;
  }

  void finish() {
    if (pending_) put_(*pending_);
    pending_.reset();
  }

 private:
  PieceSink put_;
  std::optional<Piece> pending_;
  // The last silence shorter than kNotationGap after a note, in beats: a
  // notation program's gap.
  double gap_ = 0;
};

// Played music put on a grid (see midi_melody.h).
class Quantizer {
 public:
  Quantizer(const QuantizeGrid& grid, MelodyCounts* counts, PieceSink put)
      : step_(4.0 / grid.denominator),
        triplets_(grid.triplets),
        counts_(counts),
        put_(std::move(put)) {}

  void add(const Piece& piece) {
    if (piece.pitch == kRest) {
      silence_ = piece;
      return;
    }
    const double next = snap(piece.start.beats);
    close(next, piece.start);
    note_ = piece;
    note_start_ = next;
    silence_.reset();
  }

  void finish() {
    if (!note_) {
      if (silence_) put_(*silence_);
      return;
    }
    const Piece note = *note_;
    if (silence_) {
      close(snap(silence_->stop.beats), silence_->stop);
    } else {
      const double end = written_end(note, note.stop.beats + step_ * 64);
      put_note(end, note.stop.moved_to(end), true);
    }
  }

 private:
  // How plain a point of the grid is: a beat, then half of one, a third
  // (triplet eighths), a quarter, anything finer.
  static int plainness(double beats) {
    for (const double part : {1.0, 2.0, 3.0, 4.0}) {
      const double in_parts = beats * part;
      if (std::abs(in_parts - std::round(in_parts)) < 1e-6) {
        return static_cast<int>(part);
      }
    }
    return 5;
  }

  // The written end of `note` (started on the grid at note_start_), let go
  // before a rest, no later than `limit`: of the points of the grid that
  // make what it was held kHeldLeast to all of its length (the start's
  // jitter allowed for), the plainest, the earliest of those as plain; the
  // nearest point where none does.
  double written_end(const Piece& note, double limit) const {
    const double held = note.stop.beats - note.start.beats;
    const double first = note_start_ + held - kJitter;
    const double last =
        std::min(note_start_ + held / kHeldLeast + kJitter, limit);
    double best = -1;
    int best_plainness = 0;
    const auto consider = [&](double point) {
      if (point <= note_start_ + kSameTime || point < first - kSameTime ||
          point > last + kSameTime) {
        return;
      }
      const int plain = plainness(point);
      if (best < 0 || plain < best_plainness ||
          (plain == best_plainness && point < best)) {
        best = point;
        best_plainness = plain;
      }
    };
    const auto points = [&consider, first, last](double step) {
      const auto from = static_cast<long>(std::ceil(first / step - kSameTime));
      const auto to = static_cast<long>(std::floor(last / step + kSameTime));
      for (long k = from; k <= to; ++k) consider(static_cast<double>(k) * step);
    };
    points(step_);
    if (triplets_) points(1.0 / 3);
    if (best >= 0) return best;
    double end = std::min(snap(note.stop.beats), limit);
    if (end <= note_start_ + kSameTime) {
      end = std::min(next_point(note_start_), limit);
    }
    return end;
  }

  // The first point of the grid after `beats`.
  double next_point(double beats) const {
    double next = (std::floor(beats / step_ + kSameTime) + 1) * step_;
    if (triplets_) {
      next = std::min(next, (std::floor(beats * 3 + kSameTime) + 1) / 3);
    }
    return next;
  }

  double snap(double beats) const {
    const double plain = std::round(beats / step_) * step_;
    if (!triplets_) return plain;
    const double third = std::round(beats * 3) / 3;
    return std::abs(third - beats) < std::abs(plain - beats) - kSameTime
               ? third
               : plain;
  }

  void move(double from, double to) {
    const double by = std::abs(to - from);
    if (by > kSameTime) moved_ = true;
    largest_ = std::max(largest_, by);
  }

  // Ends the note pending (and the silence after it) where the next note
  // starts on the grid, at `next` beats (`moment` unmoved).
  void close(double next, const Moment& moment) {
    if (!note_) {
      // A rest before the first note, up to where it starts.
      if (silence_ && next > kSameTime) {
        Piece rest = *silence_;
        rest.start = rest.start.moved_to(0);
        rest.stop = moment.moved_to(next);
        put_(rest);
      }
      return;
    }
    const Piece& note = *note_;
    const double sounding = note.beats();
    if (silence_ && silence_->beats() >= sounding / 2) {
      const double end = written_end(note, next);
      if (!put_note(end, note.stop.moved_to(end), true)) return;
      if (next > end + kSameTime) {
        Piece rest = *silence_;
        rest.start = note.stop.moved_to(end);
        rest.stop = moment.moved_to(next);
        put_(rest);
      }
      return;
    }
    put_note(next, moment.moved_to(next), false);
  }

  // Puts the note pending from note_start_ to `end`; `real_end`: its end
  // was played there, so moving it counts. False when it has no length.
  bool put_note(double end, const Moment& stop, bool real_end) {
    const Piece& note = *note_;
    moved_ = false;
    largest_ = 0;
    move(note.start.beats, note_start_);
    if (real_end) move(note.stop.beats, end);
    if (end <= note_start_ + kSameTime) {
      ++counts_->quantized_away;
      return false;
    }
    if (moved_) ++counts_->moved;
    counts_->largest_move = std::max(counts_->largest_move, largest_);
    Piece out = note;
    out.start = note.start.moved_to(note_start_);
    out.stop = stop;
    put_(out);
    return true;
  }

  double step_;
  bool triplets_;
  MelodyCounts* counts_;
  PieceSink put_;
  std::optional<Piece> note_;     // the note whose end waits for the next
  double note_start_ = 0;         // its start on the grid
  std::optional<Piece> silence_;  // the silence after it
  bool moved_ = false;
  double largest_ = 0;
};

// The events of the file for the highest note of the part: notes paired,
// the tempo for the clock, where each track ends.
class PartEvents {
 public:
  PartEvents(const MelodyOptions& options, RunningClock* clock,
             HighestNote* highest)
      : options_(options), clock_(clock), highest_(highest) {}

  void take(const MidiEvent& event) {
    switch (event.kind) {
      case MidiEventKind::kNoteOn:
        note_on(event);
        break;
      case MidiEventKind::kNoteOff:
        if (pairs_.off(event, &ended_)) {
          highest_->end(event.tick, ended_.id, ended_.key, ended_.start);
        }
        break;
      case MidiEventKind::kTempo:
        highest_->reach(event.tick);
        clock_->tempo(event.tick, event.tempo);
        break;
      case MidiEventKind::kEndOfTrack:
        pairs_.end_track(event.track, &ends_);
        for (const auto& open : ends_) {
          highest_->end(event.tick, open.id, open.key, open.start);
        }
        end = std::max(end, event.tick);
        break;
      default:
        break;
    }
  }

  std::set<std::pair<int, int>> parts;  // (track, channel) of every note
  uint64_t part_notes = 0;
  uint64_t end = 0;  // the latest end of a track

 private:
  void note_on(const MidiEvent& event) {
    const uint64_t id = pairs_.on(event);
    if (event.track != last_part_.first || event.channel != last_part_.second) {
      last_part_ = {event.track, event.channel};
      parts.insert(last_part_);
    }
    if (in_part(event, options_)) {
      ++part_notes;
      highest_->start(event.tick, id, event.key);
    }
  }

  const MelodyOptions& options_;
  RunningClock* clock_;
  HighestNote* highest_;
  MidiNotePairs pairs_;
  MidiNotePairs::Open ended_{};
  std::vector<MidiNotePairs::Open> ends_;
  std::pair<int, int> last_part_ = {0, 0};
};

}  // namespace

bool parse_grid(std::string_view text, QuantizeGrid* grid) {
  if (text.substr(0, 2) != "1/") return false;
  text.remove_prefix(2);
  int denominator = 0;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, denominator);
  if (error != std::errc() || end != last || denominator < 1 ||
      denominator > kMaxGridDenominator) {
    return false;
  }
  grid->denominator = denominator;
  grid->triplets = false;
  return true;
}

bool read_melody(MidiReader* reader, const MelodyOptions& options,
                 const std::function<void(const MidiEvent&)>& observe,
                 const std::function<void(const MelodyStretch&)>& take,
                 MelodyCounts* counts, std::string* err, MidiError* error) {
  *counts = MelodyCounts();
  if (options.track > reader->tracks()) {
    *err = "there is no track " + std::to_string(options.track) +
           "; the file has " + std::to_string(reader->tracks());
    return false;
  }
  reader->rewind();
  const PieceSink out = [&take](const Piece& piece) {
    take(MelodyStretch{piece.start.beats, piece.stop.beats, piece.start.ms,
                       piece.stop.ms, piece.pitch});
  };
  std::optional<Quantizer> quantizer;
  if (options.quantize) {
    quantizer.emplace(*options.quantize, counts, out);
  }
  const PieceSink quantized = quantizer
                                  ? PieceSink([&quantizer](const Piece& piece) {
                                      quantizer->add(piece);
                                    })
                                  : out;
  std::optional<NotationGaps> gaps;
  if (options.notation_gaps) gaps.emplace(quantized);
  const PieceSink closed =
      gaps ? PieceSink([&gaps](const Piece& piece) { gaps->add(piece); })
           : quantized;
  RunningClock clock(reader->division());
  HighestNote highest(&clock, counts, closed);
  PartEvents part(options, &clock, &highest);
  MidiEvent event;
  while (reader->next(&event, error)) {
    if (observe) observe(event);
    part.take(event);
  }
  if (!error->message.empty()) return false;
  if (part.part_notes == 0 && !part.parts.empty()) {
    *err = "no note in " + part_name(options) + "; the notes are in " +
           where_notes_are(part.parts) + " (--track and --channel choose)";
    return false;
  }
  highest.finish(part.end);
  if (gaps) gaps->finish();
  if (quantizer) quantizer->finish();
  return true;
}

MelodyLetters::MelodyLetters(const MelodyOptions& options)
    : letters_(letters_of_pitches(options)), options_(options) {}

void MelodyLetters::add(const MelodyStretch& stretch,
                        const std::function<void(const Note&)>& put) {
  int pitch = stretch.pitch;
  if (pitch != kRest && letters_[static_cast<size_t>(pitch)] == kNoLetter) {
    ++unknown_[pitch];
    pitch = options_.unknown == UnknownPitches::kNearest
                ? nearest_with_letter(pitch, letters_)
                : kRest;
  }
  const char letter =
      pitch == kRest ? options_.rest_letter
                     : static_cast<char>(letters_[static_cast<size_t>(pitch)]);
  if (pending_ && pitch == kRest && pending_letter_ == options_.rest_letter) {
    pending_->end_beats = stretch.end_beats;
    pending_->end_ms = stretch.end_ms;
    return;
  }
  finish(put);
  pending_ = stretch;
  pending_letter_ = letter;
}

void MelodyLetters::finish(const std::function<void(const Note&)>& put) {
  if (!pending_) return;
  Note note;
  note.letter = pending_letter_;
  note.delay =
      static_cast<float>(options_.unit == DelayUnit::kBeats
                             ? pending_->end_beats - pending_->start_beats
                             : pending_->end_ms - pending_->start_ms);
  pending_.reset();
  put(note);
}

std::string MelodyLetters::unknown_text() const {
  if (unknown_.empty()) return "";
  std::string message = "no letter stands for ";
  bool first = true;
  for (const auto& [pitch, count] : unknown_) {
    if (!first) message += ", ";
    first = false;
    message += pitch_name(pitch) + " (" + count_of(count) + ")";
  }
  switch (options_.unknown) {
    case UnknownPitches::kError:
      return message +
             "; --map L=PITCH gives a pitch a letter, --unknown nearest or "
             "--unknown rest takes them otherwise";
    case UnknownPitches::kNearest:
      return message + "; taken as the nearest pitch that has one";
    case UnknownPitches::kAsRest:
      return message + "; taken as rests";
  }
  return message;
}

bool melody_of(std::string_view bytes, const MelodyOptions& options,
               Melody* melody, std::string* err) {
  *melody = Melody();
  MidiMemory memory(bytes);
  MidiReader reader(&memory);
  MidiError error;
  MelodyLetters letters(options);
  const auto put = [melody](const Note& note) {
    melody->notes.push_back(note);
  };
  if (!reader.open(&error) ||
      !read_melody(
          &reader, options, nullptr,
          [&](const MelodyStretch& stretch) { letters.add(stretch, put); },
          &melody->counts, err, &error)) {
    if (!error.message.empty()) {
      *err =
          "byte offset " + std::to_string(error.offset) + ": " + error.message;
    }
    melody->notes.clear();
    return false;
  }
  letters.finish(put);
  melody->dropped = melody->counts.dropped;
  melody->no_length = melody->counts.no_length;
  if (!letters.unknown().empty()) {
    if (options.unknown == UnknownPitches::kError) {
      *err = letters.unknown_text();
      melody->notes.clear();
      return false;
    }
    melody->unknown = letters.unknown_text();
  }
  return true;
}

}  // namespace songentry
