#include "score/score_writer.h"

namespace songentry {

bool write_pass(const NoteFeed& feed, std::string* text,
                const std::function<void(const TuneNote&)>& add,
                const std::function<void()>& finish, const ByteSink& sink,
                std::string* err) {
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

// The layout hands each bar to the format only from add and finish, once
// the whole writer is built.
ScoreWriter::ScoreWriter(const Score& score, std::string* out)
    : score_(score),
      out_(out),
      accidentals_(score.key),
      layout_(score.meter, score.pickup,
              [this](const Bar& bar) { write_bar(bar); }) {}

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
