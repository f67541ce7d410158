#include "svg_roll.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "messages.h"

namespace songentry {
namespace {

constexpr double kLeft = 48;  // the note names
constexpr double kRight = 16;
constexpr double kTop = 28;     // the title
constexpr double kBottom = 36;  // the scale
constexpr double kRow = 14;
constexpr double kPixelsPerUnit = 40;
constexpr double kMaxPlotWidth = 1e6;
constexpr double kMinGridSpacing = 40;
// The width a bar needs to carry a shown letter of n characters: 6n + 3.
constexpr double kLetterWidth = 6;
constexpr double kLetterPadding = 3;

// A coordinate, to a hundredth of a pixel.
std::string num(double value) {
  std::array<char, 32> text{};
  auto [end, error] = std::to_chars(text.data(), text.data() + text.size(),
                                    value, std::chars_format::fixed, 2);
  std::string shown(text.data(), error == std::errc() ? end : text.data());
  // 12.50 is 12.5, 12.00 is 12.
  if (shown.find('.') != std::string::npos) {
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
  }
  return shown;
}

// Text as XML character data or an attribute value.
std::string xml_text(const std::string& text) {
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

bool is_black_key(int pitch) {
  const int semitone = pitch % 12;
  return semitone == 1 || semitone == 3 || semitone == 6 || semitone == 8 ||
         semitone == 10;
}

// The smallest step of 1, 2 or 5 times a power of ten that puts grid lines
// at least kMinGridSpacing pixels apart.
double grid_step(double pixels_per_unit) {
  for (int exponent = -3;; ++exponent) {
    const double decade = std::pow(10.0, exponent);
    for (double factor : {1.0, 2.0, 5.0}) {
      if (decade * factor * pixels_per_unit >= kMinGridSpacing) {
        return decade * factor;
      }
    }
  }
}

}  // namespace

std::string svg_roll(const Tune& tune, const std::string& title) {
  const bool in_seconds = tune.unit == DelayUnit::kMilliseconds;
  auto scale_of = [&](double beats) {
    return in_seconds ? tune.seconds(beats) : beats;
  };
  const double length = scale_of(tune.end);
  double pixels = kPixelsPerUnit;
  if (length * pixels > kMaxPlotWidth) pixels = kMaxPlotWidth / length;
  const double plot_width = std::max(length * pixels, 4 * kPixelsPerUnit);

  int low = 128;
  int high = -1;
  for (const TuneNote& note : tune.notes) {
    if (note.pitch == kRest) continue;
    low = std::min(low, note.pitch);
    high = std::max(high, note.pitch);
  }
  if (high < 0) {
    low = 60;
    high = 71;
  } else {
    low = std::max(low - 1, 0);
    high = std::min(high + 1, 127);
  }
  const double plot_height = (high - low + 1) * kRow;
  const double width = kLeft + plot_width + kRight;
  const double height = kTop + plot_height + kBottom;
  auto row_top = [&](int pitch) { return kTop + (high - pitch) * kRow; };
  auto x_of = [&](double beats) { return kLeft + scale_of(beats) * pixels; };

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " +
         num(width) + " " + num(height) +
         "\" font-family=\"sans-serif\" font-size=\"10\">\n";
  const std::string shown_title = xml_text(escape_bytes(title));
  out += "<title>" + shown_title + "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<text x=\"" + num(kLeft) + "\" y=\"18\" font-size=\"13\">" +
         shown_title + "</text>\n";

  out += "<g class=\"rows\">\n";
  for (int pitch = high; pitch >= low; --pitch) {
    const double y = row_top(pitch);
    if (is_black_key(pitch)) {
      out += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(y) + "\" width=\"" +
             num(plot_width) + "\" height=\"" + num(kRow) +
             "\" fill=\"#ececec\"/>\n";
    }
    out += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(y + kRow - 3) +
           "\" text-anchor=\"end\">" + pitch_name(pitch) + "</text>\n";
  }
  out += "</g>\n";

  const double step = grid_step(pixels);
  const double bottom = kTop + plot_height;
  out += "<g class=\"scale\" stroke=\"#c8c8c8\">\n";
  for (uint64_t i = 0;; ++i) {
    const double mark = static_cast<double>(i) * step;
    if (mark * pixels > plot_width + 0.005) break;
    const double x = kLeft + mark * pixels;
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(kTop) + "\" x2=\"" +
           num(x) + "\" y2=\"" + num(bottom + 4) + "\"/>\n";
    out += "<text x=\"" + num(x) + "\" y=\"" + num(bottom + 16) +
           "\" text-anchor=\"middle\" stroke=\"none\">" + num(mark) +
           "</text>\n";
  }
  out += "<text x=\"" + num(kLeft) + "\" y=\"" + num(bottom + 30) +
         "\" stroke=\"none\">" + (in_seconds ? "seconds" : "beats") +
         "</text>\n";
  out += "</g>\n";

  out += "<g class=\"notes\" fill=\"#3b73b9\" stroke=\"#1d3f6e\">\n";
  for (const TuneNote& note : tune.notes) {
    if (note.pitch == kRest) continue;
    const double x = x_of(note.start);
    const double bar_width = x_of(note.end) - x;
    const double y = row_top(note.pitch) + 1;
    std::string shown;
    append_shown_letter(note.letter, &shown);
    const std::string letter = xml_text(shown);
    out += "<rect class=\"note\" x=\"" + num(x) + "\" y=\"" + num(y) +
           "\" width=\"" + num(bar_width) + "\" height=\"" + num(kRow - 2) +
           "\" rx=\"" + num(std::min(3.0, bar_width / 2)) + "\"><title>" +
           pitch_name(note.pitch) + " from " + num(scale_of(note.start)) +
           " to " + num(scale_of(note.end)) + "</title></rect>\n";
    const double needed =
        kLetterWidth * static_cast<double>(shown.size()) + kLetterPadding;
    if (bar_width >= needed) {
      out += "<text x=\"" + num(x + bar_width / 2) + "\" y=\"" +
             num(y + kRow - 5) +
             "\" text-anchor=\"middle\" fill=\"white\" stroke=\"none\">" +
             letter + "</text>\n";
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace songentry
