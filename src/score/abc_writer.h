// A tune as ABC notation text, one tune of the ABC 2.1 standard, written as
// a musician writes it:
//
//   X:1
//   T:Twinkle          the title
//   M:3/4              the meter
//   L:1/4              lengths count quarter notes (eighths in x/8 and
//                      shorter meters)
//   Q:1/4=60           the tempo
//   K:D                the key, with clef=bass for a low tune
//   A, | D D A A | B/2c/2d/2B/2 A2 | (3G/2F/2E/2 ...
//
// The notes are laid out in bars by bar_layout.h: ends rounded to 1/32
// beat (abcm2ps draws nothing shorter than a 128th note), a pickup as a
// shorter first bar, notes cut at bar lines and tied, triplets as (3, a
// run of bars of rest as one multi-bar rest Z (Z4), and the last bar filled
// with an invisible rest x so that no reader takes it for a short bar.
// Four bars a line. The notes of one beam group (starts_beam_group in
// bar_layout.h: a beat, a dotted quarter in 6/8, 9/8 and 12/8) are written
// without a blank between them, so they are beamed.
//
// Pitches are spelt in the key (key_spelling.h): C to B for octave 4, c to
// b for octave 5, with ' for each octave above and , for each below; an
// accidental (^ sharp, _ flat, = natural) only where the key signature and
// the bar before it in the bar do not already give the pitch, never on a
// note tied over from the one before.
#ifndef SONGENTRY_ABC_WRITER_H_
#define SONGENTRY_ABC_WRITER_H_

#include <cstdint>
#include <string>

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
  void write_piece(const Piece& piece);

  uint64_t units_per_length_;  // the units of L:
  bool bar_open_ = false;      // a bar written, its bar line not yet
  int bars_on_line_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_ABC_WRITER_H_
