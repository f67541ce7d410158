// What the notation writers (abc_writer.h, musicxml_writer.h) share: the
// notes laid out in bars by bar_layout.h, each bar written once the next
// one is complete (a note's spelling hangs on the note after it, which may
// begin the next bar), its pitches spelt in the key by their place in the
// melody with the accidentals the bar needs (key_spelling.h), the text
// appended to *out, which the caller may empty at any time between calls;
// and the pass that streams a text format, the notation's or MIDI's, into
// a byte sink as it is made.
#ifndef SONGENTRY_SCORE_WRITER_H_
#define SONGENTRY_SCORE_WRITER_H_

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "score/bar_layout.h"
#include "score/key_spelling.h"
#include "score/score.h"
#include "score/tune.h"
#include "score/tune_passes.h"

namespace songentry {

// A streamed format goes to its sink in chunks of about this many bytes.
inline constexpr size_t kChunkBytes = size_t{1} << 16;

// One pass over the notes `feed` hands over: `add` appends each note's
// bytes to *text, and `finish` what follows the last; *text goes to `sink`
// whenever it holds kChunkBytes or more, and at the end, and is emptied.
// What *text holds before the pass goes first. Returns false with *err as
// the feed or the sink set it. A template, so that `add`, called for every
// note, is inlined into the pass.
template <typename Add, typename Finish>
bool write_pass(const NoteFeed& feed, std::string* text, Add add, Finish finish,
                const ByteSink& sink, std::string* err) {
  const bool passed = feed(
      [&](const TuneNote& note, std::string* why) {
        add(note);
        if (text->size() < kChunkBytes) return true;
        if (!sink(*text, why)) return false;
        text->clear();
        return true;
      },
      err);
  if (!passed) return false;
  finish();
  if (!sink(*text, err)) return false;
  text->clear();
  return true;
}

class ScoreWriter {
 public:
  virtual ~ScoreWriter() = default;
  ScoreWriter(const ScoreWriter&) = delete;
  ScoreWriter& operator=(const ScoreWriter&) = delete;

  // The tune's notes, rests included, in order.
  void add(const TuneNote& note) { layout_.add(note); }
  // Writes the bars left and the end of the score.
  void finish();
  // Writes the notes `feed` hands over and the end of the score into
  // `sink` (write_pass), after the header the constructor wrote.
  bool write(const NoteFeed& feed, const ByteSink& sink, std::string* err);
  // Notes whose length was snapped to one a score shows, and which of them
  // were rests too short to show, left out (bar_layout.h).
  uint64_t snapped() const { return layout_.snapped(); }
  uint64_t dropped() const { return layout_.dropped(); }

 protected:
  // The format writes its header in its own constructor.
  ScoreWriter(const Score& score, std::string* out);
  virtual void write_bar(const Bar& bar) = 0;
  // The spelling of a note of the bar write_bar is writing (a piece of
  // that bar that is not a rest).
  const Spelling& spelling_of(const Piece& piece) const {
    // write_bar is handed the held bar, so the piece is one of its pieces.
    return spellings_[static_cast<size_t>(&piece - held_.pieces.data())];
  }
  // What follows the last bar.
  virtual void write_end() = 0;

  Score score_;
  std::string* out_;
  BarAccidentals accidentals_;

  const Beats& beats() const { return layout_.beats(); }

 private:
  // Takes a bar from the layout: writes the one held before it, and holds
  // it in its place, swapping their pieces (the layout reuses the held
  // bar's vector for the next bar).
  void take(Bar& bar);
  // Spells the held bar's notes, the melody going on to the notes of
  // `next_bar` (null after the last), and writes it.
  void write_held(const Bar* next_bar);

  Bar held_{};
  bool holding_ = false;
  // The pitch of the last note spelt, and the last one before it of
  // another pitch, for the spelling of the next.
  int last_pitch_ = kNoNeighbour;
  int last_other_ = kNoNeighbour;
  // The spelling of the last note, which a note tied over from it keeps.
  Spelling last_{};
  // The spelling of each piece of the held bar (a rest's is unused).
  std::vector<Spelling> spellings_;
  BarLayout layout_;
  // spell() of each pitch whose neighbours do not matter
  // (spelt_by_neighbours), and which pitches are spelt by their
  // neighbours, worked out before the first note; by pitch, twice: as
  // named, and named with a flat. A pitch spelt by its neighbours is spelt
  // each time.
  std::array<Spelling, size_t{2} * (kMaxPitch + 1)> plain_{};
  std::bitset<size_t{2} * (kMaxPitch + 1)> by_neighbours_;
  // By letter: 1 when it was named with a flat (named_flat()), else 0.
  std::array<uint8_t, 256> flats_{};
};

}  // namespace songentry

#endif  // SONGENTRY_SCORE_WRITER_H_
