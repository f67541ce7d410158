#include "abc/abc_reader.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

namespace songentry {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (blank(text.front()) || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (blank(text.back()) || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A field's value without its comment: from a '%' that no '\\' escapes.
std::string_view field_value(std::string_view line) {
  std::string_view value = line.substr(2);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == '%') {
      value = value.substr(0, i);
      break;
    }
  }
  return trimmed(value);
}

// A text field's words (a title): \% and \\ are '%' and '\\'; other
// escapes stay as written.
std::string text_value(std::string_view value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() &&
        (value[i + 1] == '%' || value[i + 1] == '\\')) {
      ++i;
    }
    text.push_back(value[i]);
  }
  return text;
}

bool is_field(std::string_view line) {
  return line.size() >= 2 && line[1] == ':' &&
         (alpha(line[0]) || line[0] == '+');
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Shows what was found for a message: the text itself, cut short.
std::string found(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, 20)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 15]);
    } else {
      shown.push_back(c);
    }
  }
  if (text.size() > 20) shown += "...";
  return "'" + shown + "'";
}

// Exact arithmetic on times; false where a result leaves 64 bits.
bool make_time(__int128 num, __int128 den, AbcTime* out) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  __int128 a = num < 0 ? -num : num;
  __int128 b = den;
  while (b != 0) {
    const __int128 t = a % b;
    a = b;
    b = t;
  }
  if (a > 1) {
    num /= a;
    den /= a;
  }
  if (num > INT64_MAX || num < INT64_MIN || den > INT64_MAX || den == 0)
    return false;
  *out = {static_cast<int64_t>(num), static_cast<int64_t>(den)};
  return true;
}
bool add_time(AbcTime a, AbcTime b, AbcTime* out) {
  return make_time(static_cast<__int128>(a.num) * b.den +
                       static_cast<__int128>(b.num) * a.den,
                   static_cast<__int128>(a.den) * b.den, out);
}
bool multiply_time(AbcTime a, AbcTime b, AbcTime* out) {
  return make_time(static_cast<__int128>(a.num) * b.num,
                   static_cast<__int128>(a.den) * b.den, out);
}
bool less(AbcTime a, AbcTime b) {
  return static_cast<__int128>(a.num) * b.den <
         static_cast<__int128>(b.num) * a.den;
}

// The semitones of C, D, E, F, G, A, B above C.
constexpr std::array<int, 7> kSteps = {0, 2, 4, 5, 7, 9, 11};
int letter_index(char upper) {
  return static_cast<int>(std::string_view("CDEFGAB").find(upper));
}
// Sharps are added in this order, flats in the reverse.
constexpr std::string_view kSharpOrder = "FCGDAEB";

void set_signature(AbcKey* key) {
  key->alters = {};
  for (int i = 0; i < key->fifths; ++i)
    key->alters[letter_index(kSharpOrder[i])] = 1;
  for (int i = 0; i < -key->fifths; ++i)
    key->alters[letter_index(kSharpOrder[6 - i])] = -1;
}

struct ModeName {
  std::string_view name;  // its first three letters, or "m"
  AbcMode mode;
  int fifths;  // from the major key of the tonic
};
constexpr ModeName kModes[] = {
    {"maj", AbcMode::kMajor, 0},       {"ion", AbcMode::kMajor, 0},
    {"min", AbcMode::kMinor, -3},      {"aeo", AbcMode::kMinor, -3},
    {"m", AbcMode::kMinor, -3},        {"dor", AbcMode::kDorian, -2},
    {"phr", AbcMode::kPhrygian, -4},   {"lyd", AbcMode::kLydian, 1},
    {"mix", AbcMode::kMixolydian, -1}, {"loc", AbcMode::kLocrian, -5},
};

// The mode a word names (letters only, the first three significant, or
// "m" alone), or null.
const ModeName* mode_named(std::string_view word) {
  if (word.empty() ||
      !std::ranges::all_of(word, [](char c) { return alpha(c); })) {
    return nullptr;
  }
  const std::string_view head = word.size() == 1 ? word : word.substr(0, 3);
  if (word.size() == 2) return nullptr;
  const auto* const found_mode = std::ranges::find_if(
      kModes,
      [head](const ModeName& mode) { return same_text(head, mode.name); });
  return found_mode == std::end(kModes) ? nullptr : found_mode;
}

bool clef_word(std::string_view word) {
  static constexpr std::string_view kClefs[] = {
      "treble", "bass",    "alto",  "tenor", "baritone",
      "perc",   "none",    "bass3", "alto1", "alto2",
      "mezzo",  "soprano", "C",     "F",     "G"};
  std::string_view base = word;
  while (!base.empty() &&
         (base.back() == '+' || base.back() == '-' || digit(base.back()))) {
    base.remove_suffix(1);
  }
  return std::ranges::any_of(
      kClefs, [base](std::string_view clef) { return same_text(base, clef); });
}

// The words of a K: field's value, each with where it starts.
std::vector<std::pair<std::string_view, size_t>> words_of(
    std::string_view value) {
  std::vector<std::pair<std::string_view, size_t>> words;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && blank(value[i])) ++i;
    const size_t start = i;
    while (i < value.size() && !blank(value[i])) ++i;
    if (i > start) words.emplace_back(value.substr(start, i - start), start);
  }
  return words;
}

// The tonic at the start of `word` ("Bb", "F#m", "Ador"), and the mode
// after it in the word or as the next word, into *key; *used says how many
// words it took. False if `word` starts no key.
bool parse_tonic(std::string_view word, std::string_view next, AbcKey* key,
                 size_t* used) {
  if (word.empty() || word[0] < 'A' || word[0] > 'G') return false;
  key->tonic = word[0];
  static constexpr std::array<int, 7> kTonicFifths = {0, 2, 4, -1, 1, 3, 5};
  int fifths = kTonicFifths[letter_index(key->tonic)];
  size_t at = 1;
  if (at < word.size() && (word[at] == '#' || word[at] == 'b')) {
    key->tonic_alter = word[at] == '#' ? 1 : -1;
    fifths += 7 * key->tonic_alter;
    ++at;
  }
  const std::string_view rest = word.substr(at);
  *used = 1;
  const ModeName* mode = mode_named(rest);
  if (!rest.empty() && mode == nullptr) return false;
  if (rest.empty()) {
    mode = mode_named(next);
    if (mode != nullptr) *used = 2;
  }
  if (mode != nullptr) {
    key->mode = mode->mode;
    fifths += mode->fifths;
  }
  key->fifths = fifths;
  return true;
}

// An explicit accidental of a K: field ("^f", "__b", "=c") into *key;
// false if `token` is none.
bool parse_key_accidental(std::string_view token, AbcKey* key) {
  size_t j = 0;
  int alter = 0;
  while (j < token.size() &&
         (token[j] == '^' || token[j] == '_' || token[j] == '=')) {
    alter += token[j] == '^' ? 1 : token[j] == '_' ? -1 : 0;
    ++j;
  }
  if (j == 0 || j + 1 != token.size() || alter < -2 || alter > 2) return false;
  const char letter = lower(token[j]);
  if (letter < 'a' || letter > 'g') return false;
  key->alters[letter_index(static_cast<char>(letter - 'a' + 'A'))] = alter;
  key->changed = true;
  return true;
}

// Reads a K: field's value into *key; false with *err naming what is wrong,
// at *column (from the value's start).
bool parse_key_field(std::string_view value, AbcKey* key, std::string* err,
                     size_t* column) {
  *key = AbcKey();
  const auto words = words_of(value);
  size_t w = 0;
  const std::string_view first = words.empty() ? "" : words[0].first;
  size_t used = 0;
  if (first.empty() || same_text(first, "none") || first == "HP") {
    key->changed = !first.empty();
    w = words.empty() ? 0 : 1;
  } else if (first == "Hp") {
    *key = AbcKey{2, AbcMode::kMixolydian, 'D', 0, {}, true};
    set_signature(key);
    w = 1;
  } else if (parse_tonic(first, words.size() > 1 ? words[1].first : "", key,
                         &used)) {
    if (key->fifths < -7 || key->fifths > 7) {
      *err = "no key signature has " + std::to_string(std::abs(key->fifths)) +
             (key->fifths > 0 ? " sharps: " : " flats: ") + found(value);
      *column = 0;
      return false;
    }
    set_signature(key);
    w = used;
  } else if (!(first.front() == '^' || first.front() == '_' ||
               first.front() == '=' || first.find('=') != std::string::npos ||
               clef_word(first) || same_text(first, "exp"))) {
    *err = "no key " + found(first) +
           " (a tonic A to G and a mode, such as G, Dm, Ador)";
    *column = words[0].second;
    return false;
  }
  // Explicit accidentals, "exp", and words that set the clef: clef=,
  // middle=, transpose= and clef names change no pitch read.
  for (; w < words.size(); ++w) {
    const std::string_view token = words[w].first;
    if (same_text(token, "exp")) {
      key->alters = {};
      key->changed = true;
    } else if ((token.front() == '^' || token.front() == '_' ||
                (token.front() == '=' && token.size() == 2)) &&
               !parse_key_accidental(token, key)) {
      *err = "no accidental " + found(token) + " (such as ^f, _b or =c)";
      *column = words[w].second;
      return false;
    }
  }
  return true;
}

bool parse_number(std::string_view text, size_t* i, int64_t* value) {
  if (*i >= text.size() || !digit(text[*i])) return false;
  int64_t number = 0;
  while (*i < text.size() && digit(text[*i])) {
    number = number * 10 + (text[*i] - '0');
    if (number > kMaxAbcNumber) return false;
    ++*i;
  }
  *value = number;
  return true;
}

// "N/D" whole, both numbers 1 to kMaxAbcNumber.
bool parse_fraction(std::string_view text, AbcTime* time) {
  size_t i = 0;
  int64_t num = 0;
  int64_t den = 1;
  if (!parse_number(text, &i, &num) || num == 0) return false;
  if (i < text.size()) {
    if (text[i] != '/') return false;
    ++i;
    if (!parse_number(text, &i, &den) || den == 0) return false;
  }
  return i == text.size() && make_time(num, den, time);
}

bool parse_meter_field(std::string_view value, std::optional<AbcMeter>* meter) {
  value = trimmed(value);
  if (value == "C") {
    *meter = AbcMeter{AbcMeterKind::kCommon, 4, 4};
    return true;
  }
  if (value == "C|") {
    *meter = AbcMeter{AbcMeterKind::kCut, 2, 2};
    return true;
  }
  if (same_text(value, "none") || value.empty()) {
    *meter = AbcMeter{AbcMeterKind::kNone, 0, 0};
    return true;
  }
  // "3/4", "2+3/8", "(2+2+3)/8".
  const size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view top = trimmed(value.substr(0, slash));
  if (top.size() >= 2 && top.front() == '(' && top.back() == ')')
    top = top.substr(1, top.size() - 2);
  int64_t beats = 0;
  size_t i = 0;
  while (true) {
    int64_t part = 0;
    while (i < top.size() && blank(top[i])) ++i;
    if (!parse_number(top, &i, &part)) return false;
    beats += part;
    while (i < top.size() && blank(top[i])) ++i;
    if (i == top.size()) break;
    if (top[i] != '+') return false;
    ++i;
  }
  const std::string_view bottom = trimmed(value.substr(slash + 1));
  int64_t unit = 0;
  i = 0;
  if (!parse_number(bottom, &i, &unit) || i != bottom.size() || unit == 0 ||
      beats == 0 || beats > kMaxAbcNumber) {
    return false;
  }
  *meter = AbcMeter{AbcMeterKind::kFraction, static_cast<int>(beats),
                    static_cast<int>(unit)};
  return true;
}

// Q: as quarter notes a minute; nullopt for a text alone. False if it is
// not a tempo.
// The beat of a tempo: "1/4", or a sum "1/4 1/8"; false if it is none.
bool parse_beat(std::string_view text, AbcTime* beat) {
  *beat = {};
  for (const auto& [word, at] : words_of(text)) {
    AbcTime part;
    if (!parse_fraction(word, &part) || !add_time(*beat, part, beat)) {
      return false;
    }
  }
  return beat->num != 0;
}

bool parse_tempo_field(std::string_view value, AbcTime unit,
                       std::optional<double>* tempo) {
  // Quoted texts are words for the player.
  std::string text;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      text.push_back(c);
    }
  }
  if (quoted) return false;
  const std::string_view rest = trimmed(text);
  if (rest.empty()) {
    *tempo = std::nullopt;
    return true;
  }
  // A number alone counts quarter notes, as abc2midi plays it; "C=" the
  // unit length.
  AbcTime beat{1, 4};
  std::string_view bpm_text = rest;
  const size_t equals = rest.find('=');
  if (equals != std::string_view::npos) {
    const std::string_view beats = trimmed(rest.substr(0, equals));
    bpm_text = trimmed(rest.substr(equals + 1));
    if (beats == "C" || beats == "L") {
      beat = unit;
    } else if (!parse_beat(beats, &beat)) {
      return false;
    }
  }
  size_t i = 0;
  int64_t bpm = 0;
  if (!parse_number(bpm_text, &i, &bpm) || i != bpm_text.size() || bpm == 0)
    return false;
  *tempo = static_cast<double>(bpm) * beat.whole_notes() * 4;
  return true;
}

struct PartsParse {
  std::string_view text;
  size_t i = 0;
  std::string out;
  bool ok = true;

  int64_t count() {
    int64_t n = 1;
    if (i < text.size() && digit(text[i]) && !parse_number(text, &i, &n))
      ok = false;
    return n;
  }
  // A sequence up to ')' or the end.
  void sequence(int depth) {
    while (ok && i < text.size()) {
      const char c = text[i];
      if (blank(c) || c == '.') {
        ++i;
      } else if (c >= 'A' && c <= 'Z') {
        ++i;
        repeat(std::string(1, c), count());
      } else if (c == '(' && depth < 8) {
        ++i;
        const std::string before = std::exchange(out, std::string());
        sequence(depth + 1);
        if (!ok || i >= text.size() || text[i] != ')') {
          ok = false;
          return;
        }
        ++i;
        std::string group = std::exchange(out, before);
        repeat(group, count());
      } else if (c == ')' && depth > 0) {
        return;
      } else {
        ok = false;
      }
    }
  }
  void repeat(const std::string& what, int64_t n) {
    for (int64_t k = 0; k < n && ok; ++k) {
      out += what;
      if (out.size() > kMaxAbcNotes) ok = false;
    }
  }
};

}  // namespace

std::optional<bool> looks_like_abc(std::string_view head, bool complete) {
  size_t start = 0;
  while (start < head.size()) {
    const size_t end = head.find('\n', start);
    if (end == std::string_view::npos && !complete) return std::nullopt;
    const std::string_view line = head.substr(
        start,
        end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::string_view text = trimmed(line);
    if (!text.empty() && text[0] != '%') return line.starts_with("X:");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!complete) return std::nullopt;
  return false;
}

// One tune's header and body, read line by line.
class AbcReader::Body {
 public:
  explicit Body(AbcTune* tune) : tune_(tune) {}

  bool header_done() const { return header_done_; }
  const AbcError& error() const { return error_; }

  // Reads one line of the tune (not its X: line); false if it is refused,
  // error() then saying why.
  bool take(std::string_view line, uint64_t number) {
    line_ = line;
    line_number_ = number;
    if (line.starts_with("%%propagate-accidentals")) {
      const std::string_view how = trimmed(line.substr(23));
      propagate_ = how == "not"     ? Propagate::kNot
                   : how == "pitch" ? Propagate::kPitch
                                    : Propagate::kOctave;
      return true;
    }
    if (line.starts_with("%")) return true;
    if (is_field(line)) return field(line[0], field_value(line));
    if (!header_done_) {
      return refuse(
          0, "music before the K: line that ends the header: " + found(line));
    }
    if (!in_first_voice_) return skip_voice_line(0);
    return music();
  }

  // After the tune's last line: the notes written out in order; false if
  // the tune is refused, error() then saying why.
  bool finish() {
    if (!header_done_) {
      error_ = {first_line_, 1, "the tune's header ends without a K: line"};
      return false;
    }
    if (!play_in_order()) return too_long_at_end();
    add_notices();
    return true;
  }

  void set_first_line(uint64_t line) { first_line_ = line; }

 private:
  struct Event {
    int pitch;
    AbcTime length;
    bool unseen;
  };
  // A part's notes, or those before the first part.
  struct Section {
    char label = 0;
    std::vector<Event> events;
    size_t repeat_start = 0;
    std::optional<size_t> endings_from;
    int ending = 0;
  };

  // Appends `events` to the tune's notes from *at; false once the tune
  // grows beyond its limits.
  bool play(const std::vector<Event>& events, AbcTime* at) {
    return std::ranges::all_of(events, [this, at](const Event& event) {
      if (tune_->notes.size() >= kMaxAbcNotes) return false;
      tune_->notes.push_back({event.pitch, *at, event.length, event.unseen});
      return add_time(*at, event.length, at) &&
             !less(AbcTime{kMaxAbcWholeNotes, 1}, *at);
    });
  }

  // The notes written out: those before the first part, then the parts in
  // the header's order (each part its sections, for a label may come
  // again), or as written without one.
  bool play_in_order() {
    AbcTime at;
    if (!play(sections_.front().events, &at)) return false;
    if (tune_->parts.empty()) {
      for (size_t k = 1; k < sections_.size(); ++k) {
        if (!play(sections_[k].events, &at)) return false;
      }
      return true;
    }
    std::array<std::vector<Event>, 26> parts;
    std::array<bool, 26> written{};
    for (size_t k = 1; k < sections_.size(); ++k) {
      std::vector<Event>& events = parts[sections_[k].label - 'A'];
      events.insert(events.end(), sections_[k].events.begin(),
                    sections_[k].events.end());
      written[sections_[k].label - 'A'] = true;
    }
    std::string missing;
    for (char label : tune_->parts) {
      if (!play(parts[label - 'A'], &at)) return false;
      if (!written[label - 'A'] && missing.find(label) == std::string::npos) {
        missing.push_back(label);
      }
    }
    if (!missing.empty()) {
      tune_->notices.push_back(
          std::string(missing.size() == 1 ? "part " : "parts ") + missing +
          " of the order P:" + header_parts_ + " " +
          (missing.size() == 1 ? "is" : "are") + " not in the tune");
    }
    return true;
  }

  void add_notices() {
    if (key_changes_ > 0) {
      tune_->notices.push_back(
          count_text(key_changes_, "later key change", "later key changes") +
          " (the first at line " + std::to_string(key_change_line_) +
          ") sound in the notes' pitches but are not in the score's key");
    }
    if (meter_changes_ > 0) {
      tune_->notices.push_back(count_text(meter_changes_, "later meter change",
                                          "later meter changes") +
                               " (the first at line " +
                               std::to_string(meter_change_line_) +
                               ") are not in the score's meter");
    }
    if (!other_voices_.empty()) {
      tune_->notices.push_back(
          "voices other than the first (V:" + first_voice_ +
          ") were skipped: V:" + other_voices_);
    }
    if (graces_ > 0) {
      tune_->notices.push_back(count_text(graces_, "group of grace notes was",
                                          "groups of grace notes were") +
                               " skipped");
    }
  }

  static std::string count_text(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  }

  bool too_long_at_end() {
    error_ = {first_line_, 1,
              "the tune written out is longer than " +
                  std::to_string(kMaxAbcNotes) + " notes or " +
                  std::to_string(kMaxAbcWholeNotes) + " whole notes"};
    return false;
  }

  bool refuse(size_t index, std::string message) {
    error_ = {line_number_, index + 1, std::move(message)};
    return false;
  }

  // The column of `value` (a view into line_) at `offset`.
  size_t index_in_line(std::string_view value, size_t offset) const {
    return static_cast<size_t>(value.data() - line_.data()) + offset;
  }

  // A field, on its own line or inline; `at` is where its value starts in
  // the line, for messages.
  bool field(char name, std::string_view value) {
    switch (name) {
      case 'T':
        if (!header_done_ && !title_seen_) {
          tune_->title = text_value(value);
          title_seen_ = true;
        }
        return true;
      case 'M':
        return meter(value);
      case 'L':
        return unit(value);
      case 'Q': {
        std::optional<double> tempo;
        if (!parse_tempo_field(value, unit_, &tempo)) {
          return refuse(index_in_line(value, 0),
                        "no tempo " + found(value) + " (such as 1/4=120)");
        }
        if (!header_done_) tune_->tempo = tempo;
        return true;
      }
      case 'P':
        return part(value);
      case 'V':
        return voice(value);
      case 'K':
        return key(value);
      default:
        return true;
    }
  }

  // M: in the header is the tune's; later, in the first voice, a change
  // that counts in bars of rest and is told.
  bool meter(std::string_view value) {
    std::optional<AbcMeter> meter;
    if (!parse_meter_field(value, &meter)) {
      return refuse(
          index_in_line(value, 0),
          "no meter " + found(value) + " (such as 6/8, C, C| or none)");
    }
    if (!header_done_) {
      tune_->meter = meter;
      meter_ = meter;
    } else if (in_first_voice_) {
      if (meter != meter_ && meter_changes_++ == 0) {
        meter_change_line_ = line_number_;
      }
      meter_ = meter;
    }
    return true;
  }

  bool unit(std::string_view value) {
    AbcTime unit;
    if (!parse_fraction(value, &unit)) {
      return refuse(index_in_line(value, 0),
                    "no unit length " + found(value) + " (such as 1/8 or 1/4)");
    }
    if (!header_done_) {
      tune_->unit = unit;
      unit_given_ = true;
    }
    if (in_first_voice_ || !header_done_) unit_ = unit;
    return true;
  }

  bool part(std::string_view value) {
    if (!header_done_) {
      PartsParse parse{value, 0, {}, true};
      parse.sequence(0);
      if (!parse.ok) {
        return refuse(index_in_line(value, 0),
                      "no order of parts " + found(value) +
                          " (part letters A to Z, such as AABB or (AB)2C)");
      }
      tune_->parts = parse.out;
      header_parts_ = std::string(value);
      return true;
    }
    if (!in_first_voice_) return true;
    if (value.empty() || value[0] < 'A' || value[0] > 'Z') {
      return refuse(index_in_line(value, 0),
                    "no part " + found(value) + " (a letter A to Z)");
    }
    end_of_section();
    sections_.push_back(Section{value[0], {}, 0, {}, 0});
    return true;
  }

  bool voice(std::string_view value) {
    size_t end = 0;
    while (end < value.size() && !blank(value[end])) ++end;
    const std::string id(value.substr(0, end));
    if (id.empty()) {
      return refuse(index_in_line(value, 0), "a V: field with no voice name");
    }
    if (first_voice_.empty()) first_voice_ = id;
    if (!header_done_) return true;
    in_first_voice_ = id == first_voice_;
    if (!in_first_voice_ &&
        (" " + other_voices_ + " ").find(" " + id + " ") == std::string::npos) {
      if (!other_voices_.empty()) other_voices_ += " ";
      other_voices_ += id;
    }
    end_of_section_ties();
    return true;
  }

  bool key(std::string_view value) {
    AbcKey key;
    std::string err;
    size_t column = 0;
    if (!parse_key_field(value, &key, &err, &column)) {
      return refuse(index_in_line(value, column), err);
    }
    if (!header_done_) {
      tune_->key = key;
      key_ = key;
      header_done_ = true;
      if (!unit_given_) {
        // Below 3/4 (as a fraction), sixteenths.
        if (meter_ && meter_->kind != AbcMeterKind::kNone &&
            meter_->beats * 4 < meter_->unit * 3) {
          tune_->unit = {1, 16};
        }
        unit_ = tune_->unit;
      }
      return true;
    }
    if (!in_first_voice_) return true;
    if (!(key == key_)) {
      if (key_changes_++ == 0) key_change_line_ = line_number_;
    }
    key_ = key;
    bar_accidentals_.fill(kNoAccidental);
    return true;
  }

  // In a voice after the first, from `i` on, only a [V:] that returns to
  // the first counts.
  bool skip_voice_line(size_t i) {
    size_t at = i;
    while ((at = line_.find("[V:", at)) != std::string_view::npos) {
      const size_t close = line_.find(']', at);
      if (close == std::string_view::npos) break;
      if (!voice(trimmed(line_.substr(at + 3, close - at - 3)))) return false;
      if (in_first_voice_) return music_from(close + 1);
      at = close;
    }
    return true;
  }

  bool music() { return music_from(0); }

  // What an item of a music line does: the line goes on after it, ends
  // there (a comment), or is refused.
  enum class Item { kNext, kLineEnd, kRefused };
  static Item next_if(bool ok) { return ok ? Item::kNext : Item::kRefused; }

  // The notes of line_ from `i` on.
  bool music_from(size_t i) {
    while (i < line_.size()) {
      const Item item = overlay_ ? overlay_item(&i) : next_item(&i);
      if (item == Item::kRefused) return false;
      if (item == Item::kLineEnd) return true;
    }
    return true;
  }

  // A second voice of the bar ('&') lasts to its bar line.
  Item overlay_item(size_t* i) {
    const char c = line_[*i];
    if (c == '|' || c == ':') {
      overlay_ = false;
      return next_item(i);
    }
    ++*i;
    return Item::kNext;
  }

  // What is there to be passed over: blanks, spacers, slurs' ends, the
  // shorthands of decorations.
  bool passed_over(size_t i) const {
    const char c = line_[i];
    if (c == '.') return i + 1 >= line_.size() || line_[i + 1] != '|';
    return blank(c) || c == '`' || c == 'y' || c == '$' || c == '\r' ||
           c == ')' || c == '~' || (c >= 'H' && c <= 'W') ||
           (c >= 'h' && c <= 'w');
  }

  Item next_item(size_t* i) {
    if (passed_over(*i)) {
      ++*i;
      return Item::kNext;
    }
    const char c = line_[*i];
    switch (c) {
      case '\\':
        return line_continued(*i);
      case '%':
        return Item::kLineEnd;
      case '"':
      case '!':
      case '+':
      case '{':
        return next_if(skip_enclosed(i));
      case '(':
        if (*i + 1 < line_.size() && digit(line_[*i + 1])) {
          return next_if(tuplet(i));
        }
        ++*i;  // a slur
        return Item::kNext;
      case '-':
        return next_if(tie(i));
      case '>':
      case '<':
        return next_if(broken(i));
      case '|':
      case ':':
      case '.':
        return next_if(bar(i));
      case '[':
        return bracket(i);
      case 'z':
      case 'x':
        return next_if(rest(i));
      case 'Z':
      case 'X':
        return next_if(bar_rest(i));
      case '&':
        overlay_ = true;
        ++*i;
        return Item::kNext;
      default:
        break;
    }
    if (c == '^' || c == '_' || c == '=' || (c >= 'A' && c <= 'G') ||
        (c >= 'a' && c <= 'g')) {
      return next_if(note_item(i));
    }
    if (digit(c) || c == '/') {
      refuse(*i, "a length " + found(line_.substr(*i, 1)) +
                     " with no note before it");
    } else {
      refuse(*i, "no note, rest or bar line: " + found(line_.substr(*i, 1)));
    }
    return Item::kRefused;
  }

  // A '\' ends a line that goes on in the next one; only a comment may
  // follow it.
  Item line_continued(size_t i) {
    const std::string_view after = trimmed(line_.substr(i + 1));
    if (!after.empty() && after.front() != '%') {
      refuse(i, "a '\\' before the end of the line");
      return Item::kRefused;
    }
    return Item::kLineEnd;
  }

  // A chord symbol or annotation "...", a decoration !...! or +...+, or
  // grace notes {...}: passed over to their end, on the same line.
  bool skip_enclosed(size_t* i) {
    const char c = line_[*i];
    const char close = c == '{' ? '}' : c;
    const size_t end = line_.find(close, *i + 1);
    if (end == std::string_view::npos) {
      const char* what = c == '"'   ? "a chord symbol or annotation"
                         : c == '{' ? "a group of grace notes"
                                    : "a decoration";
      return refuse(*i, std::string(what) + " " + found(line_.substr(*i)) +
                            " with no closing '" + close + "' on its line");
    }
    if (c == '{') ++graces_;
    *i = end + 1;
    return true;
  }

  bool tie(size_t* i) {
    if (last_ == nullptr || last_pitch_ < 0) {
      return refuse(*i, "a tie '-' with no note before it");
    }
    tie_open_ = true;
    tie_pitch_ = last_pitch_;
    tie_step_ = last_step_;
    ++*i;
    return true;
  }

  // '[': a bar line [|, an ending [1, an inline field [K:G], or a chord.
  Item bracket(size_t* i) {
    const std::string_view s = line_;
    if (*i + 1 < s.size() && s[*i + 1] == '|') return next_if(bar(i));
    if (*i + 1 < s.size() && digit(s[*i + 1])) {
      ++*i;
      return next_if(ending(i));
    }
    if (!(*i + 2 < s.size() && alpha(s[*i + 1]) && s[*i + 2] == ':')) {
      return next_if(chord(i));
    }
    const size_t close = s.find(']', *i);
    if (close == std::string_view::npos) {
      refuse(*i,
             "an inline field " + found(s.substr(*i)) + " with no closing ']'");
      return Item::kRefused;
    }
    if (!field(s[*i + 1], trimmed(s.substr(*i + 3, close - *i - 3)))) {
      return Item::kRefused;
    }
    *i = close + 1;
    if (in_first_voice_) return Item::kNext;
    return skip_voice_line(*i) ? Item::kLineEnd : Item::kRefused;
  }

  bool note_item(size_t* i) {
    int pitch = 0;
    int step = 0;
    AbcTime length;
    const size_t start = *i;
    return note(i, &pitch, &step, &length) &&
           emit(start, pitch, step, length, false);
  }

  bool rest(size_t* i) {
    const size_t start = *i;
    const bool unseen = line_[*i] == 'x';
    ++*i;
    AbcTime length;
    return note_length(i, &length) && emit(start, -1, 0, length, unseen);
  }

  // A length after a note: 2, 3/2, /2, /, //; the unit length's multiple.
  bool note_length(size_t* i, AbcTime* length) {
    const std::string_view s = line_;
    const size_t start = *i;
    int64_t num = 1;
    int64_t den = 1;
    if (*i < s.size() && digit(s[*i]) && !parse_number(s, i, &num)) {
      return refuse(start, "a length " + found(s.substr(start, 8)) +
                               " larger than " + std::to_string(kMaxAbcNumber));
    }
    while (*i < s.size() && s[*i] == '/') {
      ++*i;
      int64_t d = 2;
      if (*i < s.size() && digit(s[*i]) && !parse_number(s, i, &d)) {
        return refuse(start, "a length " + found(s.substr(start, 8)) +
                                 " larger than " +
                                 std::to_string(kMaxAbcNumber));
      }
      den *= d;
      if (den > kMaxAbcNumber) {
        return refuse(start, "a length " + found(s.substr(start, *i - start)) +
                                 " shorter than 1/" +
                                 std::to_string(kMaxAbcNumber));
      }
    }
    if (num == 0 || den == 0) {
      return refuse(
          start, "a length of nothing: " + found(s.substr(start, *i - start)));
    }
    if (!multiply_time(unit_, AbcTime{num, den}, length)) {
      return refuse(start, "a length too fine to count");
    }
    return true;
  }

  // An accidental, a letter and octave marks, then the length.
  // An accidental at *i (^ ^^ _ __ =), moved past; none if there is none.
  std::optional<int> accidental(size_t* i) const {
    const std::string_view s = line_;
    if (s[*i] == '=') {
      ++*i;
      return 0;
    }
    int alter = 0;
    while (*i < s.size() && std::abs(alter) < 2 &&
           ((s[*i] == '^' && alter >= 0) || (s[*i] == '_' && alter <= 0))) {
      alter += s[*i] == '^' ? 1 : -1;
      ++*i;
    }
    if (alter == 0) return std::nullopt;
    return alter;
  }

  // What the letter at `step` (in its octave) sounds, `written` the
  // accidental before it: that, else the tie's pitch carried over a bar
  // line, the bar's accidental, the key's.
  int alter_of(int step, int index, std::optional<int> written) {
    if (written) {
      if (propagate_ == Propagate::kOctave) {
        bar_accidentals_[step] = static_cast<int8_t>(*written);
      } else if (propagate_ == Propagate::kPitch) {
        for (size_t other = index; other < bar_accidentals_.size(); other += 7)
          bar_accidentals_[other] = static_cast<int8_t>(*written);
      }
      return *written;
    }
    if (tie_open_ && tie_step_ == step) {
      return tie_pitch_ - (12 * (step / 7) + kSteps[index]);
    }
    if (bar_accidentals_[step] != kNoAccidental) return bar_accidentals_[step];
    return key_.alters[index];
  }

  // An accidental, a letter and octave marks, then the length.
  bool note(size_t* i, int* pitch, int* step, AbcTime* length) {
    const std::string_view s = line_;
    const size_t start = *i;
    const std::optional<int> written = accidental(i);
    if (*i >= s.size() ||
        !((s[*i] >= 'A' && s[*i] <= 'G') || (s[*i] >= 'a' && s[*i] <= 'g'))) {
      return refuse(
          *i, "an accidental " + found(s.substr(start, *i - start)) +
                  " with no note letter after it: " + found(s.substr(*i, 1)));
    }
    const char letter = s[*i];
    int octave = letter >= 'a' ? 5 : 4;
    const int index =
        letter_index(letter >= 'a' ? static_cast<char>(letter - 32) : letter);
    ++*i;
    while (*i < s.size() && (s[*i] == '\'' || s[*i] == ',')) {
      octave += s[*i] == '\'' ? 1 : -1;
      ++*i;
    }
    if (octave < -1 || octave > 9) {
      return refuse(start, "a note " + found(s.substr(start, *i - start)) +
                               " beyond MIDI's pitches");
    }
    *step = index + 7 * (octave + 1);
    *pitch =
        12 * (octave + 1) + kSteps[index] + alter_of(*step, index, written);
    if (*pitch < 0 || *pitch > 127) {
      return refuse(start, "a note " + found(s.substr(start, *i - start)) +
                               " beyond MIDI's pitches");
    }
    return note_length(i, length);
  }

  // The notes of a chord, its top one and its first one's length.
  struct ChordNotes {
    int top = -1;
    int top_step = 0;
    std::optional<AbcTime> first;
    bool tied = false;
  };

  // One item inside a chord at *i: a note, a tie, or what is skipped.
  bool chord_item(size_t* i, ChordNotes* notes) {
    const std::string_view s = line_;
    const char c = s[*i];
    if (c == '^' || c == '_' || c == '=' || (c >= 'A' && c <= 'G') ||
        (c >= 'a' && c <= 'g')) {
      int pitch = 0;
      int step = 0;
      AbcTime length;
      if (!note(i, &pitch, &step, &length)) return false;
      if (!notes->first) notes->first = length;
      if (pitch > notes->top) {
        notes->top = pitch;
        notes->top_step = step;
      }
    } else if (c == '-') {
      notes->tied = true;
      ++*i;
    } else if (blank(c) || c == '.' || c == '~' || c == ')' || c == '(' ||
               (c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w')) {
      ++*i;
    } else if (c == '!' || c == '"') {
      const size_t end = s.find(c, *i + 1);
      if (end == std::string_view::npos) {
        return refuse(*i, "a decoration " + found(s.substr(*i)) +
                              " with no closing '" + std::string(1, c) +
                              "' on its line");
      }
      *i = end + 1;
    } else {
      return refuse(*i, "no note of a chord: " + found(s.substr(*i, 1)));
    }
    return true;
  }

  bool chord(size_t* i) {
    const std::string_view s = line_;
    const size_t start = *i;
    if (s.find(']', start) == std::string_view::npos) {
      return refuse(
          start, "a chord " + found(s.substr(start)) + " with no closing ']'");
    }
    ++*i;
    ChordNotes notes;
    while (*i < s.size() && s[*i] != ']') {
      if (!chord_item(i, &notes)) return false;
    }
    if (*i >= s.size()) {
      return refuse(
          start, "a chord " + found(s.substr(start)) + " with no closing ']'");
    }
    ++*i;
    if (!notes.first) {
      return refuse(
          start, "a chord with no note: " + found(s.substr(start, *i - start)));
    }
    // A length after the chord multiplies its first note's.
    AbcTime multiplier;
    const AbcTime saved_unit = unit_;
    unit_ = {1, 1};
    const bool ok = note_length(i, &multiplier);
    unit_ = saved_unit;
    if (!ok) return false;
    AbcTime length;
    if (!multiply_time(*notes.first, multiplier, &length)) {
      return refuse(start, "a length too fine to count");
    }
    // The tie of an earlier note carries into the chord only through its top.
    if (!emit(start, notes.top, notes.top_step, length, false)) return false;
    if (notes.tied) {
      tie_open_ = true;
      tie_pitch_ = notes.top;
      tie_step_ = notes.top_step;
    }
    return true;
  }

  bool tuplet(size_t* i) {
    const std::string_view s = line_;
    const size_t start = *i;
    ++*i;
    int64_t p = 0;
    int64_t q = 0;
    int64_t r = 0;
    if (!parse_number(s, i, &p) || p < 2 || p > 9) {
      return refuse(start, "no tuplet " +
                               found(s.substr(start, *i - start + 1)) +
                               " (2 to 9 notes, as in (3)");
    }
    if (*i < s.size() && s[*i] == ':') {
      ++*i;
      if (*i < s.size() && digit(s[*i]) &&
          (!parse_number(s, i, &q) || q == 0)) {
        return refuse(start, "no tuplet " + found(s.substr(start, *i - start)));
      }
      if (*i < s.size() && s[*i] == ':') {
        ++*i;
        if (*i < s.size() && digit(s[*i]) &&
            (!parse_number(s, i, &r) || r == 0)) {
          return refuse(start,
                        "no tuplet " + found(s.substr(start, *i - start)));
        }
      }
    }
    if (q == 0) {
      const bool compound = meter_ && meter_->kind == AbcMeterKind::kFraction &&
                            meter_->beats % 3 == 0 && meter_->beats > 3;
      static constexpr int kTimeOf[] = {0, 0, 3, 2, 3, 0, 2, 0, 3, 0};
      q = kTimeOf[p] != 0 ? kTimeOf[p] : (compound ? 3 : 2);
    }
    if (r == 0) r = p;
    tuplet_left_ = r;
    tuplet_factor_ = {q, p};
    make_time(q, p, &tuplet_factor_);
    return true;
  }

  bool broken(size_t* i) {
    const std::string_view s = line_;
    const size_t start = *i;
    const char c = s[*i];
    int n = 0;
    while (*i < s.size() && s[*i] == c) {
      ++n;
      ++*i;
    }
    if (n > 3) {
      return refuse(start, "a broken rhythm " +
                               found(s.substr(start, *i - start)) +
                               " of more than three");
    }
    if (last_ == nullptr) {
      return refuse(start, "a broken rhythm " +
                               found(s.substr(start, *i - start)) +
                               " with no note before it");
    }
    const int64_t shift = int64_t{1} << n;
    const AbcTime longer{2 * shift - 1, shift};
    const AbcTime shorter{1, shift};
    const AbcTime before = c == '>' ? longer : shorter;
    if (!multiply_time(last_->length, before, &last_->length)) {
      return refuse(start, "a length too fine to count");
    }
    // The written total follows the note it changed.
    AbcTime change;
    if (!multiply_time(last_written_,
                       AbcTime{before.num - before.den, before.den}, &change) ||
        !add_time(written_, change, &written_)) {
      return refuse(start, "a length too fine to count");
    }
    broken_next_ = c == '>' ? shorter : longer;
    return true;
  }

  bool bar_rest(size_t* i) {
    const std::string_view s = line_;
    const size_t start = *i;
    const bool unseen = s[*i] == 'X';
    ++*i;
    int64_t bars = 1;
    if (*i < s.size() && digit(s[*i]) &&
        (!parse_number(s, i, &bars) || bars == 0)) {
      return refuse(
          start, "a count of bars " + found(s.substr(start, *i - start + 1)));
    }
    if (!meter_ || meter_->kind == AbcMeterKind::kNone) {
      // Without a meter a bar of rest is a unit's length, as abc2midi has it.
      AbcTime length;
      if (!multiply_time(unit_, AbcTime{bars, 1}, &length)) {
        return refuse(start, "a length too fine to count");
      }
      return emit(start, -1, 0, length, unseen);
    }
    AbcTime length;
    if (!make_time(static_cast<__int128>(meter_->beats) * bars, meter_->unit,
                   &length)) {
      return refuse(start, "a length too fine to count");
    }
    return emit(start, -1, 0, length, unseen);
  }

  // Adds a note (pitch >= 0) or rest of the written length, with the
  // tuplet and broken rhythm in force.
  bool emit(size_t at, int pitch, int step, AbcTime length, bool unseen) {
    if (tuplet_left_ > 0) {
      if (!multiply_time(length, tuplet_factor_, &length)) {
        return refuse(at, "a length too fine to count");
      }
      --tuplet_left_;
    }
    if (broken_next_.num != 0) {
      if (!multiply_time(length, broken_next_, &length)) {
        return refuse(at, "a length too fine to count");
      }
      broken_next_ = {};
    }
    Section& section = sections_.back();
    const bool tied = tie_open_ && pitch >= 0 && pitch == tie_pitch_ &&
                      last_ != nullptr && last_ == &section.events.back();
    tie_open_ = false;
    if (tied) {
      if (!add_time(last_->length, length, &last_->length)) {
        return refuse(at, "a length too fine to count");
      }
    } else {
      if (!room(at, 1)) return false;
      section.events.push_back({pitch, length, unseen});
      last_ = &section.events.back();
    }
    last_pitch_ = pitch;
    last_step_ = step;
    last_written_ = length;
    if (!add_time(written_, length, &written_) ||
        less(AbcTime{kMaxAbcWholeNotes, 1}, written_)) {
      return refuse(at, "the tune is longer than " +
                            std::to_string(kMaxAbcWholeNotes) + " whole notes");
    }
    return true;
  }

  // Counts `more` notes in; false if the tune grows beyond kMaxAbcNotes.
  bool room(size_t at, size_t more) {
    events_ += more;
    if (events_ > kMaxAbcNotes) {
      return refuse(at, "the tune written out is longer than " +
                            std::to_string(kMaxAbcNotes) + " notes");
    }
    return true;
  }

  // A bar line at *i: | || |] [| .| |: :| :: with an ending after it.
  bool bar(size_t* i) {
    const std::string_view s = line_;
    const size_t start = *i;
    if (s[*i] == '[' || s[*i] == '.') ++*i;
    while (*i < s.size() && (s[*i] == '|' || s[*i] == ':')) ++*i;
    if (*i < s.size() && s[*i] == ']' && s[*i - 1] == '|') ++*i;
    const std::string_view token = s.substr(start, *i - start);
    const bool has_bar = token.find('|') != std::string_view::npos;
    if (!has_bar && token.size() < 2) {
      return refuse(start, "a ':' that is no bar line: " + found(token));
    }
    // "::" alone ends one repeat and starts the next.
    const bool end_repeat = token[token.find_first_not_of("[.")] == ':';
    const bool start_repeat = token.back() == ':';
    const bool thick = token.find("||") != std::string_view::npos ||
                       token.find("|]") != std::string_view::npos ||
                       token.find("[|") != std::string_view::npos;
    bar_accidentals_.fill(kNoAccidental);
    end_first_bar();
    if (!repeat_at_bar(start, end_repeat, start_repeat, thick)) return false;
    if (*i < s.size() && digit(s[*i])) return ending(i);
    return true;
  }

  // At the first bar line after a note: a first bar shorter than the
  // meter's is a pickup.
  void end_first_bar() {
    if (first_bar_done_ || written_.num == 0) return;
    first_bar_done_ = true;
    if (meter_ && meter_->kind != AbcMeterKind::kNone) {
      const AbcTime bar_length{meter_->beats, meter_->unit};
      if (less(written_, bar_length)) tune_->pickup = written_;
    }
  }

  // What a bar line does to the repeats of the section: at its end the
  // notes from the repeat's start (to the first ending) are played again;
  // a thick bar line closes the last ending; at its start a repeat begins.
  bool repeat_at_bar(size_t at, bool end_repeat, bool start_repeat,
                     bool thick) {
    Section& section = sections_.back();
    if (end_repeat) {
      const size_t from = section.repeat_start;
      const size_t to = section.endings_from.value_or(section.events.size());
      if (!room(at, to - from)) return false;
      section.events.reserve(section.events.size() + (to - from));
      for (size_t k = from; k < to; ++k)
        section.events.push_back(section.events[k]);
      if (!section.endings_from) section.repeat_start = section.events.size();
      last_ = nullptr;
      tie_open_ = false;
    }
    if ((thick && section.endings_from && section.ending >= 2) ||
        start_repeat) {
      section.repeat_start = section.events.size();
      section.endings_from.reset();
      section.ending = 0;
    }
    return true;
  }

  // An ending's number at *i (after '|' or '['): 1, 2, or a list 1,3 or
  // 1-2 of which the first counts.
  bool ending(size_t* i) {
    const std::string_view s = line_;
    const size_t start = *i;
    int64_t n = 0;
    if (!parse_number(s, i, &n) || n == 0) {
      return refuse(start, "no ending " + found(s.substr(start, 4)));
    }
    while (*i < s.size() && (s[*i] == ',' || s[*i] == '-' || digit(s[*i])))
      ++*i;
    Section& section = sections_.back();
    if (n == 1 || !section.endings_from) {
      section.endings_from = section.events.size();
    }
    section.ending = static_cast<int>(std::min<int64_t>(n, 1000));
    return true;
  }

  void end_of_section_ties() {
    tie_open_ = false;
    broken_next_ = {};
    tuplet_left_ = 0;
  }
  void end_of_section() {
    end_of_section_ties();
    last_ = nullptr;
    bar_accidentals_.fill(kNoAccidental);
  }

  static constexpr int8_t kNoAccidental = 100;
  // %%propagate-accidentals: how far an accidental lasts in its bar.
  enum class Propagate { kNot, kOctave, kPitch };
  Propagate propagate_ = Propagate::kOctave;

  AbcTune* tune_;
  std::string_view line_;
  uint64_t line_number_ = 0;
  uint64_t first_line_ = 0;
  AbcError error_;
  bool header_done_ = false;
  bool title_seen_ = false;
  bool unit_given_ = false;
  std::string header_parts_;
  std::optional<AbcMeter> meter_;
  AbcTime unit_{1, 8};
  AbcKey key_;
  // Per letter and octave (step + 7 * (octave + 1)), the accidental of the
  // bar so far.
  static constexpr size_t kLetterSteps = size_t{7} * 11;  // C-1 to B9
  std::array<int8_t, kLetterSteps> bar_accidentals_ = [] {
    std::array<int8_t, kLetterSteps> none;
    none.fill(kNoAccidental);
    return none;
  }();
  std::vector<Section> sections_ = std::vector<Section>(1);
  size_t events_ = 0;      // in every section
  Event* last_ = nullptr;  // the last note or rest, for '>' and ties
  int last_pitch_ = -1;
  int last_step_ = 0;
  AbcTime last_written_;
  bool tie_open_ = false;
  int tie_pitch_ = -1;
  int tie_step_ = 0;
  AbcTime broken_next_;
  int64_t tuplet_left_ = 0;
  AbcTime tuplet_factor_{1, 1};
  bool overlay_ = false;
  // The length written so far, in the order written, for the first bar.
  AbcTime written_;
  bool first_bar_done_ = false;
  std::string first_voice_;
  bool in_first_voice_ = true;
  std::string other_voices_;
  uint64_t key_changes_ = 0;
  uint64_t key_change_line_ = 0;
  uint64_t meter_changes_ = 0;
  uint64_t meter_change_line_ = 0;
  uint64_t graces_ = 0;
};

AbcReader::AbcReader(AbcChoice choice) : choice_(std::move(choice)) {}

AbcReader::~AbcReader() = default;

bool AbcReader::add(std::string_view piece) {
  while (!piece.empty()) {
    if (error_ || state_ == State::kDone) return false;
    const size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(piece);
      if (partial_.size() > kMaxAbcLine) {
        return refuse(
            0, "a line longer than " + std::to_string(kMaxAbcLine) + " bytes");
      }
      return true;
    }
    bool ok;
    if (partial_.empty()) {
      ++line_number_;
      ok = line(piece.substr(0, end));
    } else {
      partial_.append(piece.substr(0, end));
      ++line_number_;
      ok = line(partial_);
      partial_.clear();
    }
    if (!ok) return false;
    piece.remove_prefix(end + 1);
  }
  return !error_ && state_ != State::kDone;
}

bool AbcReader::refuse(uint64_t column, std::string message) {
  error_ = AbcError{line_number_, column + 1, std::move(message)};
  return false;
}

bool AbcReader::line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.starts_with("X:")) {
    if (!end_tune()) return false;
    return start_tune(text);
  }
  const bool empty = trimmed(text).empty();
  switch (state_) {
    case State::kOutside:
    case State::kDone:
      return true;
    case State::kSkipping:
      if (empty) {
        state_ = State::kOutside;
      } else {
        list_title(text);
      }
      return true;
    case State::kHeader:
    case State::kBody:
      if (empty) return end_tune();
      list_title(text);
      return tune_line(text);
  }
  return true;
}

void AbcReader::list_title(std::string_view text) {
  if (title_seen_ || !text.starts_with("T:") || listed_.empty() ||
      tune_count_ > kListedAbcTunes) {
    return;
  }
  listed_.back().title = text_value(field_value(text));
  title_seen_ = true;
}

bool AbcReader::tune_line(std::string_view text) {
  if (state_ == State::kHeader && choice_.by == AbcChoice::By::kTitle &&
      text.starts_with("T:") &&
      same_text(text_value(field_value(text)), trimmed(choice_.title))) {
    chosen_ = true;
  }
  if (!body_->take(text, line_number_)) {
    if (chosen_) {
      error_ = body_->error();
      return false;
    }
    // A header refused before its title matched is not the tune asked for.
    skip_tune();
    return true;
  }
  if (state_ == State::kHeader && body_->header_done()) {
    state_ = State::kBody;
    // Another tune than the one asked for: only its end is looked for.
    if (!chosen_) skip_tune();
  }
  return true;
}

void AbcReader::skip_tune() {
  body_.reset();
  tune_ = AbcTune();
  state_ = State::kSkipping;
}

bool AbcReader::start_tune(std::string_view text) {
  ++tune_count_;
  size_t i = 0;
  const std::string_view value = field_value(text);
  int64_t number = 0;
  if (!parse_number(value, &i, &number)) number = 0;
  if (tune_count_ <= kListedAbcTunes) {
    listed_.push_back({static_cast<int>(number), ""});
  }
  title_seen_ = false;
  switch (choice_.by) {
    case AbcChoice::By::kOnly:
      chosen_ = tune_count_ == 1;
      break;
    case AbcChoice::By::kNumber:
      chosen_ = !found_ && number == choice_.number;
      break;
    case AbcChoice::By::kTitle:
      chosen_ = false;  // until a T: line of its header matches
      break;
  }
  if (found_ && choice_.by != AbcChoice::By::kOnly) {
    state_ = State::kDone;
    return false;
  }
  if (choice_.by == AbcChoice::By::kOnly && tune_count_ == 2) {
    // Several tunes: none is read, they are only counted.
    tune_ = AbcTune();
    found_ = false;
  }
  if (!chosen_ && choice_.by != AbcChoice::By::kTitle) {
    state_ = State::kSkipping;
    return true;
  }
  // A tune chosen by title is read until its header shows whether it is
  // the one: a tune's header refused before then is not that tune's error.
  tune_ = AbcTune();
  tune_.number = static_cast<int>(number);
  body_ = std::make_unique<Body>(&tune_);
  body_->set_first_line(line_number_);
  state_ = State::kHeader;
  return true;
}

bool AbcReader::end_tune() {
  if (state_ != State::kHeader && state_ != State::kBody) {
    if (state_ != State::kDone) state_ = State::kOutside;
    return true;
  }
  const std::unique_ptr<Body> body = std::move(body_);
  const bool chosen = chosen_;
  const bool ok = !chosen || body->finish();
  state_ = State::kOutside;
  if (!chosen) {
    tune_ = AbcTune();
    return true;
  }
  if (!ok) {
    error_ = body->error();
    return false;
  }
  found_ = true;
  if (choice_.by != AbcChoice::By::kOnly) state_ = State::kDone;
  return true;
}

AbcReader::Result AbcReader::finish(AbcTune* tune, AbcError* error) {
  if (!error_ && state_ != State::kDone && !partial_.empty()) {
    ++line_number_;
    const std::string last = std::exchange(partial_, std::string());
    line(last);
  }
  if (!error_ && state_ != State::kDone) end_tune();
  if (error_) {
    *error = *error_;
    return Result::kRefused;
  }
  if (choice_.by == AbcChoice::By::kOnly && tune_count_ > 1)
    return Result::kSeveral;
  if (!found_) return Result::kNoTune;
  *tune = std::move(tune_);
  return Result::kTune;
}

AbcReader::Result read_abc(std::string_view text, const AbcChoice& choice,
                           AbcTune* tune, AbcError* error) {
  AbcReader reader(choice);
  reader.add(text);
  return reader.finish(tune, error);
}

}  // namespace songentry
