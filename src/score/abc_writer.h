// A tune as ABC notation text, one tune of the ABC 2.1 standard, written as
// a musician writes it:
//
//   X:1
//   T:Twinkle          the title, % and \ escaped (\% and \\) for ABC
//   M:3/4              the meter
//   L:1/4              lengths count quarter notes (eighths in x/8 and
//                      shorter meters)
//   Q:1/4=60           the tempo: Q:3/8=40 in dotted quarters where the
//                      beat is one (beats.h)
//   K:D                the key, with clef=bass for a low tune
//   A, | D D A A | B/2c/2d/2B/2 A2 | (3G/2F/2E/2 (3:2:2GA/2 ...
//
// The notes are laid out in bars by bar_layout.h: ends snapped to what a
// score shows, a pickup as a shorter first bar, notes and rests cut where
// the beat is shown and tied, triplets as (3, or (3:2:2 when they are two
// notes (a swing pair: (3 alone would take the next three), a run of bars
// of rest as one multi-bar rest Z (Z4), and the last bar filled with an
// invisible rest x so that no reader takes it for a short bar. Four bars a
// line, five when the last line would hold one alone (the first bar of a
// line is held until another follows it). The notes of one beam group
// (beats.h) are written without a blank between them, so they are beamed;
// a tie between notes that have no beam needs none.
//
// Pitches are spelt in the key by their place in the melody
// (key_spelling.h; a bar is written once the next is laid out, as the
// next note may begin it): C to B for octave 4, c to b for octave 5, with
// ' for each octave above and , for each below; an accidental (^ sharp,
// _ flat, = natural) only where the key signature and the notes before it
// in the bar do not already give the pitch, never on a note tied over
// from the one before.
#ifndef SONGENTRY_ABC_WRITER_H_
#define SONGENTRY_ABC_WRITER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/bar_layout.h"
#include "score/score.h"
#include "score/score_writer.h"

namespace songentry {

// Writes the tune note by note (see score_writer.h); finish() writes the
// final bar line.
class AbcWriter final : public ScoreWriter {
 public:
  // Writes the header.
  AbcWriter(const Score& score, std::string* out);

 private:
  void write_bar(const Bar& bar) override;
  void write_end() override;
  // Writes the piece at `at`, in at most kPieceBytes: "(3:2:2" (stored
  // as 8 bytes), a sign, the letter and up to 6 octave marks (stored as
  // 8), a length of up to 6 bytes (stored as 8) and a tie. Returns the end.
  static constexpr size_t kPieceBytes = 24;
  char* write_piece(const Piece& piece, char* at);

  uint64_t units_per_length_;  // the units of L:
  bool bar_open_ = false;      // a bar written, its bar line not yet
  int bars_on_line_ = 0;
  // The first bar of a line, held until another follows it.
  std::string line_start_;
  // Text of up to 8 bytes.
  struct Text {
    std::array<char, 8> text;
    uint8_t size;
  };
  // The length written for each note value (3 to 576 units, as 3/32 or
  // 12), made before the first note.
  std::array<Text, 577> lengths_{};
  // A spelling's place in pitches_, by its step and octave (MIDI 0 to 127
  // are B#-2 to G9).
  static constexpr int kLowestOctave = -2;
  static constexpr size_t kOctaves = 12;
  static size_t pitch_text(const Spelling& spelling) {
    return static_cast<size_t>(spelling.step) * kOctaves +
           static_cast<size_t>(spelling.octave - kLowestOctave);
  }
  // The letter and octave marks of each step in each octave, made before
  // the first note; the accidental is written apart.
  std::array<Text, size_t{7} * kOctaves> pitches_{};
  std::vector<char> bar_text_;  // the bar being written
};

}  // namespace songentry

#endif  // SONGENTRY_ABC_WRITER_H_
