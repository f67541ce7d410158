#include "abc_writer.h"

#include <array>
#include <cmath>

namespace songentry {
namespace {

constexpr int kBeatsPerBar = 4;
constexpr int kBarsPerLine = 4;
constexpr uint64_t kUnitsPerBar = uint64_t{kAbcUnitsPerBeat} * kBeatsPerBar;

uint64_t units_of(double beats) {
  return static_cast<uint64_t>(std::llround(beats * kAbcUnitsPerBeat));
}

// The longest plain or dotted note of at most `units`.
uint64_t longest_written(uint64_t units) {
  uint64_t plain = 1;
  while (plain * 2 <= units && plain * 2 <= kUnitsPerBar) plain *= 2;
  uint64_t dotted = plain / 2 * 3;
  return plain >= 2 && dotted <= units ? dotted : plain;
}

void put_length(uint64_t units, std::string* out) {
  uint64_t numerator = units;
  uint64_t denominator = kAbcUnitsPerBeat;
  while (denominator > 1 && numerator % 2 == 0) {
    numerator /= 2;
    denominator /= 2;
  }
  if (numerator != 1) *out += std::to_string(numerator);
  if (denominator != 1) *out += "/" + std::to_string(denominator);
}

// The ABC spelling of a pitch, without its accidental; and whether it is
// sharp.
struct Spelling {
  char letter;  // upper case
  bool sharp;
  int octave;
};

Spelling spell(int pitch) {
  static constexpr std::array<char, 12> kLetters = {
      'C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B'};
  static constexpr std::array<bool, 12> kSharp = {false, true,  false, true,
                                                  false, false, true,  false,
                                                  true,  false, true,  false};
  const int semitone = pitch % 12;
  return Spelling{kLetters[semitone], kSharp[semitone], pitch / 12 - 1};
}

void put_pitch(const Spelling& spelling, std::string* out) {
  if (spelling.octave >= 5) {
    out->push_back(static_cast<char>(spelling.letter - 'A' + 'a'));
    out->append(spelling.octave - 5, '\'');
  } else {
    out->push_back(spelling.letter);
    out->append(4 - spelling.octave, ',');
  }
}

class AbcBody {
 public:
  explicit AbcBody(std::string* out) : out_(out) {}

  // Writes a note (pitch kRest for a rest) of `units` from the current
  // position.
  void note(int pitch, uint64_t units) {
    while (units > 0) {
      const uint64_t room = kUnitsPerBar - position_ % kUnitsPerBar;
      const uint64_t piece = longest_written(units < room ? units : room);
      if (pitch == kRest) {
        out_->push_back('z');
      } else {
        const Spelling spelling = spell(pitch);
        const unsigned letter = spelling.letter - 'A';
        if (spelling.sharp) {
          out_->push_back('^');
          sharpened_ |= 1U << letter;
        } else if ((sharpened_ & (1U << letter)) != 0) {
          out_->push_back('=');
          sharpened_ &= ~(1U << letter);
        }
        put_pitch(spelling, out_);
      }
      put_length(piece, out_);
      units -= piece;
      if (units > 0 && pitch != kRest) out_->push_back('-');
      advance(piece);
    }
  }

  // Ends the tune with a final bar line, in place of the last plain one
  // where the tune ends on a bar line.
  void finish() {
    if (position_ > 0 && position_ % kUnitsPerBar == 0) out_->pop_back();
    *out_ += position_ % kUnitsPerBar == 0 ? "]\n" : "|]\n";
  }

 private:
  void advance(uint64_t units) {
    position_ += units;
    if (position_ % kUnitsPerBar != 0) {
      out_->push_back(' ');
      return;
    }
    sharpened_ = 0;
    out_->append(" |");
    out_->push_back(position_ % (kUnitsPerBar * kBarsPerLine) == 0 ? '\n'
                                                                   : ' ');
  }

  std::string* out_;
  uint64_t position_ = 0;
  // The letters (bit letter - 'A') that carry a sharp in this bar.
  unsigned sharpened_ = 0;
};

// The title with what ABC would read as markup, or a terminal as control,
// replaced by '_'.
std::string safe_title(const std::string& title) {
  std::string safe;
  for (char c : title) {
    const bool plain = c >= 0x20 && c < 0x7F && c != '\\' && c != '%';
    safe.push_back(plain ? c : '_');
  }
  return safe;
}

}  // namespace

AbcResult abc_tune(const Tune& tune, const std::string& title) {
  AbcResult result;
  std::string& out = result.text;
  out = "X:1\nT:" + safe_title(title) +
        "\nM:4/4\nL:1/4\nQ:1/4=" + std::to_string(tune.tempo) + "\nK:C\n";
  AbcBody body(&out);
  uint64_t written_end = 0;
  for (const TuneNote& note : tune.notes) {
    const uint64_t end = units_of(note.end);
    const double exact = (note.end - note.start) * kAbcUnitsPerBeat;
    const uint64_t units = end - written_end;
    if (static_cast<double>(units) != exact) {
      ++result.rounded;
      if (units == 0) {
        ++result.dropped;
        continue;
      }
    }
    body.note(note.pitch, units);
    written_end = end;
  }
  if (written_end == 0) {
    out += "z4 |]\n";  // an empty tune is one bar's rest
  } else {
    body.finish();
  }
  return result;
}

}  // namespace songentry
