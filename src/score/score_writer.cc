#include "score/score_writer.h"

namespace songentry {
namespace {

// The pitch of the first note from `from` in `pieces` that is neither
// carried on from the one before it nor of pitch `pitch`, or kNoNeighbour.
int next_other_pitch(const std::vector<Piece>& pieces, size_t from, int pitch) {
  for (size_t i = from; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (piece.pitch != kRest && !piece.tied_from && piece.pitch != pitch) {
      return piece.pitch;
    }
  }
  return kNoNeighbour;
}

// next_other_pitch from `from`, going on into `next_bar` (null after the
// last bar) when the held bar has none.
int next_other_pitch_on(const std::vector<Piece>& pieces, size_t from,
                        int pitch, const Bar* next_bar) {
  const int after = next_other_pitch(pieces, from, pitch);
  if (after != kNoNeighbour || next_bar == nullptr) return after;
  return next_other_pitch(next_bar->pieces, 0, pitch);
}

// The melody moves on to `pitch`: the last pitch, and the last one other
// than it, for the spelling of the notes after.
void move_on_to(int pitch, int* last_pitch, int* last_other) {
  if (pitch == *last_pitch) return;
  *last_other = *last_pitch;
  *last_pitch = pitch;
}

}  // namespace

// The layout hands each bar to the format only from add and finish, once
// the whole writer is built.
ScoreWriter::ScoreWriter(const Score& score, std::string* out)
    : score_(score),
      out_(out),
      accidentals_(score.key),
      layout_(score.meter, score.pickup, [this](Bar& bar) { take(bar); }) {
  for (size_t letter = 0; letter < flats_.size(); ++letter) {
    flats_[letter] =
        score.letters.named_flat(static_cast<char>(letter)) ? 1 : 0;
  }
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    for (int flat = 0; flat < 2; ++flat) {
      const size_t index =
          static_cast<size_t>(pitch) * 2 + static_cast<size_t>(flat);
      plain_[index] = spell(pitch, score.key, flat != 0);
      by_neighbours_[index] = spelt_by_neighbours(pitch, score.key, flat != 0);
    }
  }
}

void ScoreWriter::take(Bar& bar) {
  if (holding_) write_held(&bar);
  held_.number = bar.number;
  held_.length = bar.length;
  held_.pickup = bar.pickup;
  held_.rest_bars = bar.rest_bars;
  held_.offset = bar.offset;
  held_.pieces.swap(bar.pieces);
  holding_ = true;
}

void ScoreWriter::write_held(const Bar* next_bar) {
  const std::vector<Piece>& pieces = held_.pieces;
  const size_t count = pieces.size();
  spellings_.resize(count);
  Spelling* const spellings = spellings_.data();
  int last_pitch = last_pitch_;
  int last_other = last_other_;
  Spelling last = last_;
  const auto index_of = [this](const Piece& piece) {
    return static_cast<size_t>(piece.pitch) * 2 +
           flats_[static_cast<unsigned char>(piece.letter)];
  };
  // Up to the first note spelt by its neighbours, each note is spelt as
  // worked out before the first note: in most bars, every note.
  size_t i = 0;
  for (; i < count; ++i) {
    const Piece& piece = pieces[i];
    if (piece.pitch == kRest) continue;
    if (!piece.tied_from) {
      const size_t index = index_of(piece);
      if (by_neighbours_[index]) break;
      last = plain_[index];
      move_on_to(piece.pitch, &last_pitch, &last_other);
    }
    spellings[i] = last;
  }
  for (; i < count; ++i) {
    const Piece& piece = pieces[i];
    if (piece.pitch == kRest) continue;
    if (piece.tied_from) {
      spellings[i] = last;
      continue;
    }
    const int pitch = piece.pitch;
    const size_t index = index_of(piece);
    if (by_neighbours_[index]) {
      // The melody's notes around this one, repeated notes passed over.
      const int before = pitch != last_pitch ? last_pitch : last_other;
      const int after = next_other_pitch_on(pieces, i + 1, pitch, next_bar);
      last = spell(pitch, score_.key, (index & 1) != 0, before, after);
    } else {
      last = plain_[index];
    }
    spellings[i] = last;
    move_on_to(pitch, &last_pitch, &last_other);
  }
  last_pitch_ = last_pitch;
  last_other_ = last_other;
  last_ = last;
  write_bar(held_);
  holding_ = false;
}

void ScoreWriter::finish() {
  layout_.finish();
  if (holding_) write_held(nullptr);
  write_end();
}

bool ScoreWriter::write(const NoteFeed& feed, const ByteSink& sink,
                        std::string* err) {
  return write_pass(
      feed, out_, [this](const TuneNote& note) { add(note); },
      [this] { finish(); }, sink, err);
}

}  // namespace songentry
