#include "score/score_writer.h"

namespace songentry {

// The layout hands each bar to the format only from add and finish, once
// the whole writer is built.
ScoreWriter::ScoreWriter(const Score& score, std::string* out)
    : score_(score),
      out_(out),
      accidentals_(score.key),
      layout_(score.meter, score.pickup,
              [this](const Bar& bar) { write_bar(bar); }) {}

const Spelling& ScoreWriter::spelling_of(const Piece& piece) {
  const bool flat = score_.letters.named_flat(piece.letter);
  const size_t index = static_cast<size_t>(piece.pitch) * 2 + (flat ? 1 : 0);
  if (!spelt_[index]) {
    spellings_[index] = spell(piece.pitch, score_.key, flat);
    spelt_[index] = true;
  }
  return spellings_[index];
}

void ScoreWriter::finish() {
  layout_.finish();
  write_end();
}

bool ScoreWriter::write(const NoteFeed& feed, const ByteSink& sink,
                        std::string* err) {
  return write_pass(
      feed, out_, [this](const TuneNote& note) { add(note); },
      [this] { finish(); }, sink, err);
}

}  // namespace songentry
