#include "score/score_writer.h"

namespace songentry {

// The layout hands each bar to the format only from add and finish, once
// the whole writer is built.
ScoreWriter::ScoreWriter(const Score& score, std::string* out)
    : score_(score),
      out_(out),
      accidentals_(score.key),
      layout_(score.meter, score.pickup,
              [this](const Bar& bar) { write_bar(bar); }) {
  for (size_t letter = 0; letter < flats_.size(); ++letter) {
    flats_[letter] =
        score.letters.named_flat(static_cast<char>(letter)) ? 1 : 0;
  }
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    for (int flat = 0; flat < 2; ++flat) {
      spellings_[static_cast<size_t>(pitch) * 2 + static_cast<size_t>(flat)] =
          spell(pitch, score.key, flat != 0);
    }
  }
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
