#include "score/score.h"

#include "base/messages.h"
#include "score/key_spelling.h"

namespace songentry {
namespace {

// The length of the well-formed UTF-8 sequence of more than one byte at
// the start of `text`, or 0.
size_t utf8_length(std::string_view text) {
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string shown_title(const std::string& title) {
  std::string shown;
  std::string_view rest = title;
  while (!rest.empty()) {
    const char c = rest[0];
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(c);
      rest.remove_prefix(1);
    } else if (const size_t length = utf8_length(rest); length > 0) {
      shown.append(rest.substr(0, length));
      rest.remove_prefix(length);
    } else {
      shown.push_back('_');
      rest.remove_prefix(1);
    }
  }
  return shown;
}

std::string song_title(const ScoreOptions& options,
                       const std::string& song_path) {
  if (options.title) return *options.title;
  if (song_path == kStandardInput) return std::string();
  std::string name = song_path.substr(song_path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

Score make_score(const ScoreOptions& options, const TuneMeaning& meaning,
                 const Tune& summary, const std::string& title) {
  Score score;
  score.title = options.title.value_or(title);
  score.meter = options.meter;
  score.pickup = options.pickup;
  score.key =
      options.key.value_or(fewest_accidentals_key(summary.pitch_counts));
  score.bass_clef = mostly_below_middle_c(summary.pitch_counts);
  score.tempo = meaning.tempo;
  score.instrument = options.instrument;
  score.letters = meaning.letters;
  return score;
}

}  // namespace songentry
