#include "score/musicxml_writer.h"

#include <algorithm>
#include <vector>

#include "score/beats.h"

namespace songentry {
namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The type of a plain or dotted note value, and whether it is dotted.
const char* value_type(uint64_t value, bool* dotted) {
  static constexpr const char* kTypes[] = {
      "128th", "64th", "32nd", "16th", "eighth", "quarter", "half", "whole"};
  uint64_t plain = value / kGridUnits;
  *dotted = (plain & (plain - 1)) != 0;
  if (*dotted) plain = plain / 3 * 2;
  int index = 0;
  while ((uint64_t{1} << index) < plain && index < 7) ++index;
  return kTypes[index];
}

// How many beams a note of `value` has when beamed: 1 for an eighth (plain
// or dotted), 2 for a sixteenth, and so on; 0 for a quarter and longer.
int beam_count(uint64_t value) {
  uint64_t plain = value / kGridUnits;
  if ((plain & (plain - 1)) != 0) plain = plain / 3 * 2;
  int beams = 0;
  for (uint64_t eighth = kUnitsPerBeat / 2 / kGridUnits; plain <= eighth;
       plain *= 2) {
    ++beams;
  }
  return beams;
}

// The mark of a note at one level of beams: whether the notes before and
// after it in its run have a beam at that level, and whether it is the
// run's first.
MusicXmlWriter::BeamMark beam_mark(bool before, bool after, bool first) {
  if (before && after) return MusicXmlWriter::kContinue;
  if (after) return MusicXmlWriter::kBegin;
  if (before) return MusicXmlWriter::kEnd;
  return first ? MusicXmlWriter::kForwardHook : MusicXmlWriter::kBackwardHook;
}

// The beams of the notes of one run, `run` (indices into the bar's
// pieces, `count` of each its beams), into *beams: a note shares a beam
// with its neighbour at each level both have, and has a hook at a level
// alone; the rests between the notes are under the first beam.
template <typename Count>
void mark_run(const std::vector<size_t>& run, Count count,
              std::vector<MusicXmlWriter::Beams>* beams) {
  if (run.size() < 2) return;  // a note alone keeps its flag
  for (size_t n = 0; n < run.size(); ++n) {
    const size_t i = run[n];
    const int levels = std::min(count(i), MusicXmlWriter::kMaxBeams);
    for (int level = 1; level <= levels; ++level) {
      const bool before = n > 0 && count(run[n - 1]) >= level;
      const bool after = n + 1 < run.size() && count(run[n + 1]) >= level;
      (*beams)[i][level - 1] = beam_mark(before, after, n == 0);
    }
    if (n + 1 < run.size()) {
      for (size_t rest = i + 1; rest < run[n + 1]; ++rest) {
        (*beams)[rest][0] = MusicXmlWriter::kContinue;
      }
    }
  }
}

// The beams of each piece of `bar` into *beams, as an ABC reader beams
// the notes ABC writes without a blank between them: the notes of one beam
// group of the meter (Beats::beam_group) shorter than a quarter, one after
// another or with rests as short between them, make a run (mark_run). A
// longer note or rest ends a run.
void beams_of(const Bar& bar, const Beats& beats,
              std::vector<MusicXmlWriter::Beams>* beams,
              std::vector<size_t>* notes) {
  const std::vector<Piece>& pieces = bar.pieces;
  beams->assign(pieces.size(), MusicXmlWriter::Beams{});
  const auto count = [&](size_t i) {
    return pieces[i].hidden ? 0 : beam_count(pieces[i].value);
  };
  const auto note = [&](size_t i) { return pieces[i].pitch != kRest; };
  size_t first = 0;
  while (first < pieces.size()) {
    if (!note(first) || count(first) == 0) {
      ++first;
      continue;
    }
    // The run's notes, and the rests between them.
    notes->assign(1, first);
    const uint64_t group = beats.beam_group(bar.offset + pieces[first].start);
    size_t end = first + 1;
    while (end < pieces.size() && count(end) > 0 &&
           beats.beam_group(bar.offset + pieces[end].start) == group) {
      if (note(end)) notes->push_back(end);
      ++end;
    }
    mark_run(*notes, count, beams);
    first = end;
  }
}

}  // namespace

MusicXmlWriter::MusicXmlWriter(const Score& score, std::string* out)
    : ScoreWriter(score, out) {
  const std::string title = escaped(shown_title(score.title));
  *out_ +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 "
      "Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">\n"
      "<score-partwise version=\"3.1\">\n"
      "  <work>\n    <work-title>" +
      title +
      "</work-title>\n  </work>\n"
      "  <part-list>\n"
      "    <score-part id=\"P1\">\n"
      // The one part has no name to show: musicxml2ly shows any name it
      // finds, print-object or not, so the name is empty.
      "      <part-name print-object=\"no\"></part-name>\n"
      "      <score-instrument id=\"P1-I1\">\n"
      "        <instrument-name>Melody</instrument-name>\n"
      "      </score-instrument>\n"
      "      <midi-instrument id=\"P1-I1\">\n"
      "        <midi-channel>1</midi-channel>\n"
      "        <midi-program>" +
      std::to_string(score.instrument) +
      "</midi-program>\n"
      "      </midi-instrument>\n"
      "    </score-part>\n"
      "  </part-list>\n"
      "  <part id=\"P1\">\n";
}

void MusicXmlWriter::open_measure(uint64_t number, bool implicit,
                                  uint64_t rest_bars) {
  if (measure_open_) *out_ += "    </measure>\n";
  *out_ += "    <measure number=\"" + std::to_string(number) + "\"" +
           (implicit ? " implicit=\"yes\"" : "") + ">\n";
  measure_open_ = true;
  const bool first = !attributes_written_;
  if (!first && rest_bars < 2) return;
  *out_ += "      <attributes>\n";
  if (first) {
    const Meter& meter = score_.meter;
    *out_ += "        <divisions>" + std::to_string(kUnitsPerBeat) +
             "</divisions>\n"
             "        <key>\n          <fifths>" +
             std::to_string(score_.key.fifths) + "</fifths>\n          <mode>" +
             (score_.key.minor ? "minor" : "major") +
             "</mode>\n        </key>\n"
             "        <time>\n          <beats>" +
             std::to_string(meter.beats) + "</beats>\n          <beat-type>" +
             std::to_string(meter.unit) +
             "</beat-type>\n        </time>\n"
             "        <clef>\n          <sign>" +
             (score_.bass_clef ? "F" : "G") + "</sign>\n          <line>" +
             (score_.bass_clef ? "4" : "2") + "</line>\n        </clef>\n";
  }
  if (rest_bars >= 2) {
    *out_ += "        <measure-style>\n          <multiple-rest>" +
             std::to_string(rest_bars) +
             "</multiple-rest>\n        </measure-style>\n";
  }
  *out_ += "      </attributes>\n";
  if (first) {
    const std::string tempo = std::to_string(score_.tempo);
    const TempoMark mark = tempo_mark(score_.tempo, beats());
    *out_ += std::string(
                 "      <direction placement=\"above\">\n"
                 "        <direction-type>\n"
                 "          <metronome>\n"
                 "            <beat-unit>quarter</beat-unit>\n") +
             (mark.dotted ? "            <beat-unit-dot/>\n" : "") +
             "            <per-minute>" + std::to_string(mark.per_minute) +
             "</per-minute>\n"
             "          </metronome>\n"
             "        </direction-type>\n"
             "        <sound tempo=\"" +
             tempo +
             "\"/>\n"
             "      </direction>\n";
    attributes_written_ = true;
  }
}

void MusicXmlWriter::write_bar(const Bar& bar) {
  if (bar.rest_bars > 0) {
    for (uint64_t i = 0; i < bar.rest_bars; ++i) {
      open_measure(bar.number + i, false, i == 0 ? bar.rest_bars : 0);
      *out_ +=
          "      <note>\n        <rest measure=\"yes\"/>\n        <duration>" +
          std::to_string(bar.length) +
          "</duration>\n        <voice>1</voice>\n      </note>\n";
    }
    return;
  }
  open_measure(bar.number, bar.pickup, 0);
  accidentals_.new_bar();
  beams_of(bar, beats(), &beams_, &beam_run_);
  for (size_t i = 0; i < bar.pieces.size(); ++i) {
    write_piece(bar.pieces[i], beams_[i]);
  }
}

// The <pitch> or <rest/> of a piece; *sign says whether its accidental is
// shown, and *spelling how it is spelt.
static void put_pitch_or_rest(const Piece& piece, const Spelling& spelt,
                              BarAccidentals* accidentals, Spelling* spelling,
                              bool* sign, std::string* out) {
  if (piece.pitch == kRest) {
    *out += "        <rest/>\n";
    return;
  }
  *spelling = spelt;
  *sign = accidentals->shows_sign(*spelling, piece.tied_from);
  // On one line: a third of a note's bytes were the indentation of these.
  *out += "        <pitch><step>";
  out->push_back(step_letter(spelling->step));
  *out += "</step>";
  if (spelling->alter != 0) {
    *out += "<alter>" + std::to_string(spelling->alter) + "</alter>";
  }
  *out += "<octave>" + std::to_string(spelling->octave) + "</octave></pitch>\n";
}

// The <notations> of a piece: its ties and the ends of its triplet.
static void put_notations(const Piece& piece, std::string* out) {
  const bool tuplet_edge =
      piece.triplet != 0 &&
      (piece.triplet == 1 || piece.triplet == piece.triplet_notes);
  if (!piece.tied_from && !piece.tied_to && !tuplet_edge) return;
  *out += "        <notations>\n";
  if (piece.tied_from) *out += "          <tied type=\"stop\"/>\n";
  if (piece.tied_to) *out += "          <tied type=\"start\"/>\n";
  if (tuplet_edge) {
    *out += piece.triplet == 1
                ? "          <tuplet type=\"start\" bracket=\"yes\"/>\n"
                : "          <tuplet type=\"stop\"/>\n";
  }
  *out += "        </notations>\n";
}

void MusicXmlWriter::write_piece(const Piece& piece, const Beams& beams) {
  std::string& out = *out_;
  out += piece.hidden ? "      <note print-object=\"no\">\n" : "      <note>\n";
  bool sign = false;
  Spelling spelling{};
  put_pitch_or_rest(piece, piece.pitch == kRest ? spelling : spelling_of(piece),
                    &accidentals_, &spelling, &sign, &out);
  out += "        <duration>" + std::to_string(piece.length) + "</duration>\n";
  if (piece.tied_from) out += "        <tie type=\"stop\"/>\n";
  if (piece.tied_to) out += "        <tie type=\"start\"/>\n";
  out += "        <voice>1</voice>\n";
  bool dotted = false;
  out += std::string("        <type>") + value_type(piece.value, &dotted) +
         "</type>\n";
  if (dotted) out += "        <dot/>\n";
  if (sign) {
    out += std::string("        <accidental>") +
           (spelling.alter > 0   ? "sharp"
            : spelling.alter < 0 ? "flat"
                                 : "natural") +
           "</accidental>\n";
  }
  if (piece.triplet != 0) {
    out +=
        "        <time-modification>\n"
        "          <actual-notes>3</actual-notes>\n"
        "          <normal-notes>2</normal-notes>\n"
        "        </time-modification>\n";
  }
  static constexpr const char* kMarks[] = {
      "", "begin", "continue", "end", "forward hook", "backward hook"};
  for (int level = 0; level < kMaxBeams && beams[level] != kNoBeam; ++level) {
    out += "        <beam number=\"";
    out.push_back(static_cast<char>('1' + level));
    out += "\">";
    out += kMarks[beams[level]];
    out += "</beam>\n";
  }
  put_notations(piece, &out);
  out += "      </note>\n";
}

void MusicXmlWriter::write_end() {
  *out_ +=
      "      <barline location=\"right\">\n"
      "        <bar-style>light-heavy</bar-style>\n"
      "      </barline>\n"
      "    </measure>\n"
      "  </part>\n"
      "</score-partwise>\n";
}

}  // namespace songentry
