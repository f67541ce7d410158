// A tune as a MusicXML 3.1 score (partwise), as notation programs
// (MuseScore, LilyPond's musicxml2ly, Finale, Sibelius) import it:
//
//   <score-partwise version="3.1">
//     <work><work-title>the title</work-title></work>
//     <part-list>  one part, its MIDI program the instrument
//     <part id="P1">
//       <measure number="0" implicit="yes">   the pickup, if any
//         <attributes>  divisions (96 a quarter note), key, time, clef
//         <direction>   the tempo, as a metronome mark and a sound
//         <note>        pitch (on one line) or rest, duration, ties, type,
//                       dots, ...
//       <measure number="1"> ...
//
// The bars come from bar_layout.h, so each measure holds its meter (the
// last filled with a rest that is not printed); a note cut at a bar line
// is tied (<tie> for playback and <notations><tied> for the drawing); a
// triplet has its time modification and bracket; a run of whole-bar rests
// is one measure rest each, drawn as one multi-measure rest. Eighths and
// shorter notes are beamed (<beam number="1"> begin, continue, end, and
// number 2 and on for sixteenths and shorter) in the groups ABC beams
// them in (Beats::beam_group in beats.h: by the dotted quarter in 6/8,
// 2+2+3 in 7/8), a short rest between them under the beam as abcm2ps
// draws it. Pitches are spelt as in ABC (key_spelling.h), accidentals
// shown as the bar needs them. The clef is treble, or bass when most of
// the notes lie below middle C.
#ifndef SONGENTRY_MUSICXML_WRITER_H_
#define SONGENTRY_MUSICXML_WRITER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/bar_layout.h"
#include "score/score.h"
#include "score/score_writer.h"

namespace songentry {

// Writes the score note by note (see score_writer.h); finish() closes the
// last measure and the document.
class MusicXmlWriter final : public ScoreWriter {
 public:
  // Writes the header and the part list.
  MusicXmlWriter(const Score& score, std::string* out);

  // A note's <beam> of each level (number 1 for eighths, 2 for sixteenths
  // ... up to 128ths); the levels it has none of are kNoBeam, from the
  // first on.
  enum BeamMark : uint8_t {
    kNoBeam,
    kBegin,
    kContinue,
    kEnd,
    kForwardHook,
    kBackwardHook
  };
  static constexpr int kMaxBeams = 5;
  using Beams = std::array<BeamMark, kMaxBeams>;

 private:
  void write_bar(const Bar& bar) override;
  void write_end() override;
  void open_measure(uint64_t number, bool implicit, uint64_t rest_bars);
  void write_piece(const Piece& piece, const Beams& beams);

  std::vector<Beams> beams_;      // of the bar being written, piece by piece
  std::vector<size_t> beam_run_;  // room for the notes of one beamed run
  bool measure_open_ = false;
  bool attributes_written_ = false;
};

}  // namespace songentry

#endif  // SONGENTRY_MUSICXML_WRITER_H_
