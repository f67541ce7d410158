#include "score/abc_writer.h"

#include <numeric>

namespace songentry {
namespace {

constexpr int kBarsPerLine = 4;

// A length of `units` as ABC writes it in lengths of `per_length`: 2,
// 3/2, /4 (nothing for 1).
void put_length(uint64_t units, uint64_t per_length, std::string* out) {
  const uint64_t common = std::gcd(units, per_length);
  const uint64_t numerator = units / common;
  const uint64_t denominator = per_length / common;
  if (numerator != 1) *out += std::to_string(numerator);
  if (denominator != 1) *out += "/" + std::to_string(denominator);
}

void put_pitch(const Spelling& spelling, std::string* out) {
  const char letter = step_letter(spelling.step);
  if (spelling.octave >= 5) {
    out->push_back(static_cast<char>(letter - 'A' + 'a'));
    out->append(spelling.octave - 5, '\'');
  } else {
    out->push_back(letter);
    out->append(4 - spelling.octave, ',');
  }
}

}  // namespace

AbcWriter::AbcWriter(const Score& score, std::string* out)
    : ScoreWriter(score, out),
      units_per_length_(score.meter.unit >= 8 ? kUnitsPerBeat / 2
                                              : kUnitsPerBeat) {
  *out_ += "X:1\nT:" + shown_title(score.title, "\\%") +
           "\nM:" + std::to_string(score.meter.beats) + "/" +
           std::to_string(score.meter.unit) + "\nL:1/" +
           std::to_string(units_per_length_ == kUnitsPerBeat ? 4 : 8) +
           "\nQ:1/4=" + std::to_string(score.tempo) +
           "\nK:" + key_name(score.key) +
           (score.bass_clef ? " clef=bass" : "") + "\n";
}

void AbcWriter::write_bar(const Bar& bar) {
  if (bar_open_) {
    *out_ += " |";
    if (bars_on_line_ == kBarsPerLine) {
      out_->push_back('\n');
      bars_on_line_ = 0;
    } else {
      out_->push_back(' ');
    }
  }
  if (bar.rest_bars > 0) {
    out_->push_back('Z');
    if (bar.rest_bars > 1) *out_ += std::to_string(bar.rest_bars);
  } else {
    accidentals_.new_bar();
    for (const Piece& piece : bar.pieces) {
      if (piece.start != 0 && starts_beam_group(score_.meter, piece.start)) {
        out_->push_back(' ');
      }
      write_piece(piece);
    }
  }
  bar_open_ = true;
  ++bars_on_line_;
}

void AbcWriter::write_piece(const Piece& piece) {
  if (piece.triplet == 1) *out_ += "(3";
  if (piece.hidden) {
    out_->push_back('x');
  } else if (piece.pitch == kRest) {
    out_->push_back('z');
  } else {
    const Spelling& spelling = spelling_of(piece);
    if (accidentals_.shows_sign(spelling, piece.tied_from)) {
      out_->push_back(spelling.alter > 0   ? '^'
                      : spelling.alter < 0 ? '_'
                                           : '=');
    }
    put_pitch(spelling, out_);
  }
  put_length(piece.value, units_per_length_, out_);
  if (piece.tied_to) out_->push_back('-');
}

void AbcWriter::write_end() { *out_ += " |]\n"; }

}  // namespace songentry
