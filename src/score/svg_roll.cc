#include "score/svg_roll.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/hex.h"
#include "score/score.h"

namespace songentry {
namespace {

constexpr double kLeft = 44;  // the pitch names
constexpr double kPlotWidth = 960;
constexpr double kRight = 16;
constexpr double kHeader = 58;     // the title and what the tune is
constexpr double kSystemTop = 16;  // the bar numbers above a line
constexpr double kSystemGap = 14;
constexpr double kBottom = 8;
// Rows are 14 units high, less for a tune that spans more than 36 rows, so
// that a line stays under about 500 units; never under 7.
constexpr double kRowHeight = 14;
constexpr double kMinRowHeight = 7;
constexpr double kRowsHeight = 504;
// Rows this high or more carry their name and their notes' labels.
constexpr double kNamedRow = 10;
constexpr double kLineBeats = 16;  // about this many beats to a line
// The width a label of n characters needs: 5.5n + 4.
constexpr double kLabelWidth = 5.5;
constexpr double kLabelPadding = 4;
// Beat lines closer than this are left out, and bar numbers closer than
// this are shown only for some bars.
constexpr double kMinBeatSpacing = 6;
constexpr double kDigitWidth = 5;
constexpr double kNumberPadding = 8;
// A time within this of a grid point is on it.
constexpr double kEpsilon = 1e-9;

constexpr char kStyle[] =
    "<style>\n"
    "text{font-family:sans-serif;font-size:9px;fill:#4a525c}\n"
    ".title{font-size:18px;fill:#1a1a1a}\n"
    ".about{font-size:11px}\n"
    ".name,.time{text-anchor:end}\n"
    ".label{text-anchor:middle;fill:#ffffff}\n"
    ".black{fill:#eceff3}\n"
    ".edge{stroke:#c3c9d1;stroke-width:0.8}\n"
    ".octave{stroke:#aab1ba;stroke-width:0.8}\n"
    ".beat{stroke:#d5dae0;stroke-width:0.8}\n"
    ".bar{stroke:#59616b;stroke-width:1.4}\n"
    ".start{stroke:#59616b;stroke-width:1}\n"
    ".end{stroke:#2a2f35;stroke-width:3}\n"
    ".note{fill:#3b73b9;stroke:#1d3f6e;stroke-width:0.8}\n"
    "</style>\n";

// A coordinate, to a hundredth of a unit, as to_chars rounds it (the
// exact value to the nearest hundredth, ties to even), without the zeros
// that end its fraction: 12.50 is 12.5, 12.00 is 12, -0.00 is 0.
void append_num_slowly(std::string* out, double value) {
  std::array<char, 32> text{};
  auto [end, error] = std::to_chars(text.data(), text.data() + text.size(),
                                    value, std::chars_format::fixed, 2);
  std::string shown(text.data(), error == std::errc() ? end : text.data());
  if (shown.find('.') != std::string::npos) {
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
  }
  if (shown == "-0") shown = "0";
  *out += shown;
}

// The same, written from the whole number of hundredths: a picture has six
// a note. value × 100 is one rounding off the exact product, by at most
// 2^-13 below 2^40; when the nearest integer to it is nearer than 0.499,
// it is the nearest to the exact product as well, and no tie. Anything
// else (huge, or within a hair of a half) goes the slow way.
void append_num(std::string* out, double value) {
  const double hundredths = value * 100;
  if (!(std::abs(hundredths) < 0x1p40)) {
    append_num_slowly(out, value);
    return;
  }
  // Away from a half, adding it and cutting off the fraction rounds to the
  // nearest (the sum is exact to 2^-12 here).
  const auto n =
      static_cast<int64_t>(hundredths + (hundredths < 0 ? -0.5 : 0.5));
  if (std::abs(hundredths - static_cast<double>(n)) >= 0.499) {
    append_num_slowly(out, value);
    return;
  }
  // Two digits at a time, from the pairs 00 to 99.
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  const bool negative = n < 0;
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const auto cents = static_cast<unsigned>(magnitude % 100);
  magnitude /= 100;
  if (cents != 0) {
    p -= 2;
    std::memcpy(p, &kPairs[size_t{2} * cents], 2);
    if (cents % 10 == 0) {
      --end;  // 12.50 is 12.5
    }
    *--p = '.';
  }
  while (magnitude >= 100) {
    p -= 2;
    std::memcpy(p, &kPairs[2 * (magnitude % 100)], 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    p -= 2;
    std::memcpy(p, &kPairs[2 * magnitude], 2);
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (negative) *--p = '-';
  out->append(p, static_cast<size_t>(end - p));
}

std::string num(double value) {
  std::string shown;
  append_num(&shown, value);
  return shown;
}

// The length of the UTF-8 sequence at text[at], or 0 if none is there (a
// stray byte, an overlong form, a surrogate, past U+10FFFF).
size_t utf8_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[at + i]);
  };
  const unsigned char lead = byte(0);
  size_t size = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + size > text.size()) return 0;
  for (size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool overlong =
      (size == 3 && code < 0x800) || (size == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return size;
}

// Bytes as XML character data or an attribute value: printable ASCII and
// valid UTF-8 as they are, every other byte as \xHH, so that any bytes make
// a well-formed picture.
std::string xml_text(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      const size_t size = utf8_length(bytes, i);
      if (size != 0) {
        out.append(bytes.substr(i, size));
        i += size;
        continue;
      }
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      append_hex_byte(c, &out);
    }
  }
  return out;
}

bool is_black_key(int pitch) {
  const int semitone = pitch % 12;
  return semitone == 1 || semitone == 3 || semitone == 6 || semitone == 8 ||
         semitone == 10;
}

// A pitch's name, its black keys as flats or as sharps.
std::string spelled(int pitch, bool flats) {
  static constexpr std::array<const char*, 12> kFlatNames = {
      "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
  if (!flats) return pitch_name(pitch);
  return std::string(kFlatNames[pitch % 12]) + std::to_string(pitch / 12 - 1);
}

// A time as minutes and seconds, or hours, minutes and seconds, or past
// ten hours as hours alone, so that it fits the margin.
std::string clock_time(double seconds) {
  const auto whole = static_cast<uint64_t>(std::floor(seconds + kEpsilon));
  const uint64_t hours = whole / 3600;
  const uint64_t minutes = whole / 60 % 60;
  const uint64_t secs = whole % 60;
  auto two = [](uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (hours >= 10) return std::to_string(hours) + "h";
  if (hours > 0) {
    return std::to_string(hours) + ":" + two(minutes) + ":" + two(secs);
  }
  return std::to_string(minutes) + ":" + two(secs);
}

// The least of 1, 2, 5, 10, 20, 50 ... that is at least `at_least`.
uint64_t round_up_to_nice(double at_least) {
  for (uint64_t decade = 1;; decade *= 10) {
    for (uint64_t factor : {1, 2, 5}) {
      if (static_cast<double>(decade * factor) >= at_least) {
        return decade * factor;
      }
    }
  }
}

std::string shortest(double value) {
  std::array<char, 32> text{};
  auto [end, error] =
      std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), error == std::errc() ? end : text.data());
}

SvgRoll::Layout plan(const Tune& tune, const ScoreOptions& score) {
  SvgRoll::Layout layout;
  const Meter& meter = score.meter;
  layout.bar = 4.0 * meter.beats / meter.unit;
  // 6/8, 9/8, 12/8, 6/16 ... are counted in dotted notes.
  const bool compound =
      meter.unit >= 8 && meter.beats > 3 && meter.beats % 3 == 0;
  layout.beat = (compound ? 12.0 : 4.0) / meter.unit;
  layout.lead = score.pickup > 0 ? layout.bar - score.pickup : 0;
  // A line holds whole bars, or whole beats of a bar longer than two lines.
  const double unit = layout.bar <= 2 * kLineBeats ? layout.bar : layout.beat;
  double units = std::max(1.0, std::round(kLineBeats / unit));

  int low = kMaxPitch + 1;
  int high = -1;
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    if (tune.pitch_counts[pitch] == 0) continue;
    low = std::min(low, pitch);
    high = std::max(high, pitch);
  }
  if (high < 0) {
    layout.low = 60;
    layout.high = 71;
  } else {
    layout.low = std::max(low - 1, 0);
    layout.high = std::min(high + 1, kMaxPitch);
  }
  const double rows = layout.high - layout.low + 1;
  layout.row =
      std::clamp(std::floor(kRowsHeight / rows), kMinRowHeight, kRowHeight);
  layout.line_height = kSystemTop + rows * layout.row + kSystemGap;

  const double music_end = tune.end + layout.lead;
  auto lines_at = [&](double line_beats) {
    return std::max<uint64_t>(
        1, static_cast<uint64_t>(std::ceil(music_end / line_beats - kEpsilon)));
  };
  const auto most_lines = static_cast<uint64_t>(
      (kMaxHeight - kHeader - kBottom) / layout.line_height);
  if (lines_at(unit * units) > most_lines) {
    // As few more bars to the line as will do.
    units = std::max(
        units, std::ceil(music_end / (unit * static_cast<double>(most_lines))));
    while (lines_at(unit * units) > most_lines) ++units;
  }
  layout.line_beats = unit * units;
  layout.lines = lines_at(layout.line_beats);
  layout.pixels_per_beat = kPlotWidth / layout.line_beats;
  layout.width = kLeft + kPlotWidth + kRight;
  layout.height = kHeader +
                  static_cast<double>(layout.lines) * layout.line_height +
                  kBottom;
  return layout;
}

}  // namespace

SvgRoll::SvgRoll(const Tune& summary, const ScoreOptions& score,
                 const std::string& title, ByteSink sink)
    : end_(summary.end),
      tempo_(summary.tempo),
      unit_(summary.unit),
      score_(score),
      layout_(plan(summary, score)),
      sink_(std::move(sink)),
      flats_(score.key && score.key->fifths < 0) {
  music_end_ = end_ + layout_.lead;
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    pitch_names_[pitch] = spelled(pitch, flats_);
  }
  draw_header(summary, title);
}

void SvgRoll::draw_header(const Tune& summary, const std::string& title) {
  const Layout& l = layout_;
  out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The width of the window, and the height that keeps the picture's
  // proportions: a browser that opens the file alone would otherwise fit a
  // long roll into the window's height, too small to read.
  out_ +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
      "width=\"100%\" style=\"height:auto\" viewBox=\"0 0 " +
      num(l.width) + " " + num(l.height) + "\">\n";
  const std::string shown = xml_text(songentry::shown_title(title));
  out_ += "<title>" + shown + "</title>\n";
  out_ += kStyle;
  out_ += "<rect width=\"" + num(l.width) + "\" height=\"" + num(l.height) +
          "\" fill=\"#ffffff\"/>\n";
  out_ += "<text class=\"title\" x=\"" + num(kLeft) + "\" y=\"26\">" + shown +
          "</text>\n";

  std::string about = std::to_string(score_.meter.beats) + "/" +
                      std::to_string(score_.meter.unit);
  if (score_.pickup > 0) {
    about += ", a pickup of " + shortest(score_.pickup) +
             (score_.pickup == 1 ? " beat" : " beats");
  }
  if (score_.key) {
    std::string tonic = key_name(*score_.key);
    if (score_.key->minor) tonic.pop_back();  // the 'm' of "F#m"
    about += ", " + tonic + (score_.key->minor ? " minor" : " major");
  }
  about += ", " + std::to_string(summary.tempo) + " beats a minute, " +
           clock_time(Tune::seconds(summary.end, summary.tempo));
  const uint64_t notes = summary.note_count;
  about += ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes");
  out_ += "<text class=\"about\" x=\"" + num(kLeft) + "\" y=\"44\">" + about +
          "</text>\n";
}

double SvgRoll::plot_top(uint64_t line) const {
  return kHeader + static_cast<double>(line) * layout_.line_height + kSystemTop;
}

bool SvgRoll::flush_if_full(std::string* err) {
  if (out_.size() < kSvgChunk) return true;
  const bool sent = sink_(out_, err);
  out_.clear();
  return sent;
}

bool SvgRoll::draw_lines_to(uint64_t line, std::string* err) {
  for (; lines_drawn_ <= line && lines_drawn_ < layout_.lines; ++lines_drawn_) {
    draw_line(lines_drawn_);
    if (!flush_if_full(err)) return false;
  }
  return true;
}

SvgRoll::Span SvgRoll::span_of(uint64_t line) const {
  const Layout& l = layout_;
  Span span;
  span.line = line;
  span.first = static_cast<double>(line) * l.line_beats;
  span.from = std::max(span.first, l.lead);
  span.to = span.first + l.line_beats;
  if (music_end_ > span.first) span.to = std::min(span.to, music_end_);
  span.last = line + 1 == l.lines;
  span.top = plot_top(line);
  span.bottom = span.top + (l.high - l.low + 1) * l.row;
  return span;
}

double SvgRoll::x_of(const Span& span, double beats) const {
  return kLeft + (beats - span.first) * layout_.pixels_per_beat;
}

void SvgRoll::draw_vertical(const char* kind, double x, const Span& span) {
  const std::string at = num(x);
  out_ += std::string("<line class=\"") + kind + "\" x1=\"" + at + "\" y1=\"" +
          num(span.top) + "\" x2=\"" + at + "\" y2=\"" + num(span.bottom) +
          "\"/>\n";
}

void SvgRoll::draw_horizontal(const char* kind, double y, const Span& span) {
  const std::string at = num(y);
  out_ += std::string("<line class=\"") + kind + "\" x1=\"" +
          num(x_of(span, span.from)) + "\" y1=\"" + at + "\" x2=\"" +
          num(x_of(span, span.to)) + "\" y2=\"" + at + "\"/>\n";
}

void SvgRoll::draw_line(uint64_t line) {
  const Span span = span_of(line);
  out_ += "<g class=\"system\">\n";
  out_ += "<text x=\"" + num(kLeft - 5) + "\" y=\"" + num(span.top - 5) +
          "\" class=\"time\">" +
          clock_time(Tune::seconds(span.from - layout_.lead, tempo_)) +
          "</text>\n";
  draw_rows(span);
  draw_bar_lines(span);
  if (line == 0 && layout_.lead > 0) {
    draw_vertical("start", x_of(span, span.from), span);
  }
  if (span.last && music_end_ > 0) {
    // A final bar line, thin and thick, just after the last note.
    const double x = x_of(span, music_end_);
    draw_vertical("bar", x, span);
    draw_vertical("end", x + 3.5, span);
  }
  out_ += "</g>\n";
}

void SvgRoll::draw_rows(const Span& span) {
  const Layout& l = layout_;
  const std::string x_from = num(x_of(span, span.from));
  const std::string width = num(x_of(span, span.to) - x_of(span, span.from));
  for (int pitch = l.high; pitch >= l.low; --pitch) {
    const double y = span.top + (l.high - pitch) * l.row;
    if (is_black_key(pitch)) {
      out_ += "<rect class=\"black\" x=\"" + x_from + "\" y=\"" + num(y) +
              "\" width=\"" + width + "\" height=\"" + num(l.row) + "\"/>\n";
    }
    const bool is_c = pitch % 12 == 0;
    if (is_c && pitch != l.low) draw_horizontal("octave", y + l.row, span);
    if (l.row >= kNamedRow || is_c) {
      out_ += "<text class=\"name\" x=\"" + num(kLeft - 5) + "\" y=\"" +
              num(y + std::min(l.row, kRowHeight) / 2 + 3) + "\">" +
              spelled(pitch, flats_) + "</text>\n";
    }
  }
  draw_horizontal("edge", span.top, span);
  draw_horizontal("edge", span.bottom, span);
}

// The bar and beat lines: beats counted from the start of the pickup's bar,
// so each bar is a whole number of them. Where bars are too close for all
// of them to be numbered, every 2nd, 5th, 10th ... is, and where they are
// too close to be drawn at all, only the numbered ones are.
void SvgRoll::draw_bar_lines(const Span& span) {
  const Layout& l = layout_;
  const auto beats_per_bar =
      static_cast<uint64_t>(std::llround(l.bar / l.beat));
  const double bar_pixels = l.bar * l.pixels_per_beat;
  // The widest number, of the last bar, sets how far apart numbers are.
  const double digits = static_cast<double>(
      std::to_string(static_cast<uint64_t>(music_end_ / l.bar) + 1).size());
  const double number_spacing = kNumberPadding + kDigitWidth * digits;
  const uint64_t number_every = round_up_to_nice(number_spacing / bar_pixels);
  const uint64_t bar_every = bar_pixels >= kMinBeatSpacing ? 1 : number_every;
  const bool show_beats = l.beat * l.pixels_per_beat >= kMinBeatSpacing;
  const uint64_t first_number = l.lead > 0 ? 0 : 1;  // of the bar at 0
  // The tune's own end gets the final bar line instead.
  const double stop =
      span.last && music_end_ > 0 ? music_end_ - kEpsilon : span.to + kEpsilon;
  const uint64_t step = show_beats ? 1 : beats_per_bar;
  auto k = static_cast<uint64_t>(std::ceil(span.from / l.beat - kEpsilon));
  for (k = (k + step - 1) / step * step;; k += step) {
    const double at = static_cast<double>(k) * l.beat;
    if (at >= stop) break;
    const bool is_bar = k % beats_per_bar == 0;
    const uint64_t number = k / beats_per_bar + first_number;
    const bool at_start = at <= span.from + kEpsilon;
    if (is_bar && number % bar_every != 0 && !at_start) continue;
    draw_vertical(is_bar ? "bar" : "beat", x_of(span, at), span);
    if (!is_bar || at >= span.to - kEpsilon) continue;
    // A line's first bar is numbered too, unless a number follows too soon.
    const uint64_t to_next = number_every - number % number_every;
    if (number % number_every == 0 ||
        (at_start &&
         static_cast<double>(to_next) * bar_pixels >= number_spacing)) {
      out_ += "<text x=\"" + num(x_of(span, at) + 2) + "\" y=\"" +
              num(span.top - 4) + "\">" + std::to_string(number) + "</text>\n";
    }
  }
}

void SvgRoll::draw_piece(const TuneNote& note, double from, double to,
                         bool continued) {
  const Layout& l = layout_;
  const auto line =
      static_cast<uint64_t>(std::floor(from / l.line_beats + kEpsilon));
  const double first = static_cast<double>(line) * l.line_beats;
  const double x = kLeft + (from - first) * l.pixels_per_beat;
  const double width = (to - from) * l.pixels_per_beat;
  const double y = plot_top(line) + (l.high - note.pitch) * l.row + 1;
  const double height = l.row - 2;
  const bool in_seconds = unit_ == DelayUnit::kMilliseconds;
  auto shown_time = [&](double beats) {
    append_num(&out_, in_seconds ? Tune::seconds(beats, tempo_) : beats);
  };
  // Written piece by piece into the picture, with no string between.
  using namespace std::string_view_literals;
  const std::string& name = pitch_names_[note.pitch];
  out_ += continued ? "<rect class=\"note continued\" x=\""sv
                    : "<rect class=\"note\" x=\""sv;
  append_num(&out_, x);
  out_ += "\" y=\""sv;
  append_num(&out_, y);
  out_ += "\" width=\""sv;
  append_num(&out_, width);
  out_ += "\" height=\""sv;
  append_num(&out_, height);
  out_ += "\" rx=\""sv;
  append_num(&out_, std::min({3.0, width / 2, height / 2}));
  out_ += "\"><title>"sv;
  out_ += name;
  out_ += " from "sv;
  shown_time(note.start);
  out_ += " to "sv;
  shown_time(note.end);
  out_ += "</title></rect>\n"sv;
  if (l.row < kNamedRow) return;
  std::string letter;
  const bool by_letter = score_.label == RollLabel::kLetter;
  if (by_letter) append_shown_letter(note.letter, &letter);
  const std::string& label = by_letter ? letter : name;
  const double needed =
      kLabelWidth * static_cast<double>(label.size()) + kLabelPadding;
  if (width < needed) return;
  out_ += "<text class=\"label\" x=\""sv;
  append_num(&out_, x + width / 2);
  out_ += "\" y=\""sv;
  append_num(&out_, y + height / 2 + 3);
  out_ += "\">"sv;
  // A pitch's name holds nothing to escape; a letter may.
  if (by_letter) {
    out_ += xml_text(label);
  } else {
    out_ += label;
  }
  out_ += "</text>\n"sv;
}

bool SvgRoll::add(const TuneNote& note, std::string* err) {
  const Layout& l = layout_;
  const double start = note.start + l.lead;
  const double end = note.end + l.lead;
  const auto last_line = static_cast<uint64_t>(
      std::max(0.0, std::ceil(end / l.line_beats - kEpsilon) - 1));
  if (!draw_lines_to(last_line, err)) return false;
  if (note.pitch == kRest) return true;
  double from = start;
  bool continued = false;
  while (from < end - kEpsilon) {
    const double line_end =
        (std::floor(from / l.line_beats + kEpsilon) + 1) * l.line_beats;
    const double to = std::min(end, line_end);
    draw_piece(note, from, to, continued);
    if (!flush_if_full(err)) return false;
    from = to;
    continued = true;
  }
  return true;
}

bool SvgRoll::finish(std::string* err) {
  if (!draw_lines_to(layout_.lines - 1, err)) return false;
  out_ += "</svg>\n";
  const bool sent = sink_(out_, err);
  out_.clear();
  return sent;
}

}  // namespace songentry
