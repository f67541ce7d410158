#include "score/abc_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace songentry {
namespace {

constexpr int kBarsPerLine = 4;

// A length of `units` as ABC writes it in lengths of `per_length`: 2,
// 3/2, /4 (nothing for 1).
std::string length_text(uint64_t units, uint64_t per_length) {
  const uint64_t common = std::gcd(units, per_length);
  const uint64_t numerator = units / common;
  const uint64_t denominator = per_length / common;
  std::string text;
  if (numerator != 1) text += std::to_string(numerator);
  if (denominator != 1) text += "/" + std::to_string(denominator);
  return text;
}

// The pitch's letter and octave marks at *at; returns the end.
char* put_pitch(const Spelling& spelling, char* at) {
  const char letter = step_letter(spelling.step);
  if (spelling.octave >= 5) {
    *at++ = static_cast<char>(letter - 'A' + 'a');
    for (int i = 5; i < spelling.octave; ++i) *at++ = '\'';
  } else {
    *at++ = letter;
    for (int i = spelling.octave; i < 4; ++i) *at++ = ',';
  }
  return at;
}

// The title as an ABC text string: % (a comment) and \ (an escape)
// escaped as ABC 2.1 reads them back.
std::string abc_text(const std::string& title) {
  std::string text;
  for (char c : shown_title(title)) {
    if (c == '%' || c == '\\') text.push_back('\\');
    text.push_back(c);
  }
  return text;
}

constexpr uint64_t kQuarterUnits = kUnitsPerBeat;

}  // namespace

AbcWriter::AbcWriter(const Score& score, std::string* out)
    : ScoreWriter(score, out),
      units_per_length_(score.meter.unit >= 8 ? kUnitsPerBeat / 2
                                              : kUnitsPerBeat) {
  for (uint64_t value = 1; value < lengths_.size(); ++value) {
    const std::string length = length_text(value, units_per_length_);
    Text& made = lengths_[value];
    made.size = static_cast<uint8_t>(length.size());
    std::copy(length.begin(), length.end(), made.text.begin());
  }
  for (int step = 0; step < 7; ++step) {
    for (size_t octave = 0; octave < kOctaves; ++octave) {
      const Spelling spelling{step, 0,
                              kLowestOctave + static_cast<int>(octave)};
      Text& made = pitches_[pitch_text(spelling)];
      made.size = static_cast<uint8_t>(put_pitch(spelling, made.text.data()) -
                                       made.text.data());
    }
  }
  const TempoMark mark = tempo_mark(score.tempo, beats());
  *out_ += "X:1\nT:" + abc_text(score.title) +
           "\nM:" + std::to_string(score.meter.beats) + "/" +
           std::to_string(score.meter.unit) + "\nL:1/" +
           std::to_string(units_per_length_ == kUnitsPerBeat ? 4 : 8) +
           "\nQ:" + (mark.dotted ? "3/8=" : "1/4=") +
           std::to_string(mark.per_minute) + "\nK:" + key_name(score.key) +
           (score.bass_clef ? " clef=bass" : "") + "\n";
}

void AbcWriter::write_bar(const Bar& bar) {
  if (!line_start_.empty()) {
    // The bar held for the next line has one after it.
    *out_ += " |\n";
    *out_ += line_start_;
    line_start_.clear();
    bars_on_line_ = 1;
  }
  std::string* out = out_;
  if (bar_open_) {
    if (bars_on_line_ == kBarsPerLine) {
      out = &line_start_;
      bars_on_line_ = 0;
    } else {
      *out_ += " | ";
    }
  }
  if (bar.rest_bars > 0) {
    out->push_back('Z');
    if (bar.rest_bars > 1) *out += std::to_string(bar.rest_bars);
  } else {
    accidentals_.new_bar();
    // The bar is made in a buffer and appended once: a piece is a few
    // bytes, a blank and at most kPieceBytes.
    const size_t most = bar.pieces.size() * (kPieceBytes + 1);
    if (bar_text_.size() < most) bar_text_.resize(most);
    char* at = bar_text_.data();
    const Piece* before = nullptr;
    uint64_t group = 0;
    for (const Piece& piece : bar.pieces) {
      const uint64_t its_group = beats().beam_group(bar.offset + piece.start);
      // A blank between beam groups, but for a tie between notes that have
      // no beam.
      if (before != nullptr && its_group != group && piece.triplet <= 1 &&
          !(before->tied_to && before->value >= kQuarterUnits &&
            piece.value >= kQuarterUnits)) {
        *at++ = ' ';
      }
      at = write_piece(piece, at);
      before = &piece;
      group = its_group;
    }
    out->append(bar_text_.data(), static_cast<size_t>(at - bar_text_.data()));
  }
  bar_open_ = true;
  ++bars_on_line_;
}

char* AbcWriter::write_piece(const Piece& piece, char* at) {
  if (piece.triplet == 1) {
    // (3:2:2 for two notes, one of them two thirds long: (3 alone takes
    // the next three notes.
    // Both copied whole, so that the copy is a store of fixed size; only
    // the first is taken.
    static constexpr char kTriplets[2][8] = {"(3", "(3:2:2"};
    const bool two = piece.triplet_notes != 3;
    std::memcpy(at, kTriplets[two ? 1 : 0], 8);
    at += two ? 6 : 2;
  }
  if (piece.hidden) {
    *at++ = 'x';
  } else if (piece.pitch == kRest) {
    *at++ = 'z';
  } else {
    const Spelling& spelling = spelling_of(piece);
    if (accidentals_.shows_sign(spelling, piece.tied_from)) {
      *at++ = spelling.alter > 0 ? '^' : spelling.alter < 0 ? '_' : '=';
    }
    // The whole array, a store of fixed size; only its first bytes count.
    const Text& pitch = pitches_[pitch_text(spelling)];
    std::memcpy(at, pitch.text.data(), pitch.text.size());
    at += pitch.size;
  }
  const Text& length = lengths_[piece.value];
  // The whole array, a store of fixed size; only its first bytes count.
  std::memcpy(at, length.text.data(), length.text.size());
  at += length.size;
  if (piece.tied_to) *at++ = '-';
  return at;
}

void AbcWriter::write_end() {
  // A last bar alone would be a line of its own: it ends the line before.
  if (!line_start_.empty()) *out_ += " | " + line_start_;
  *out_ += " |]\n";
}

}  // namespace songentry
