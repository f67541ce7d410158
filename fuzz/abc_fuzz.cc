// The ABC reader on arbitrary bytes, two ways.
//
// As text: whatever the bytes, no crash, no hang, bounded memory (the
// sanitizers and libFuzzer's limits see to those); the same result read
// whole and read in two pieces split at any byte; a refusal within the
// text, with a message; a tune whose notes follow one another, each of a
// length, each a pitch or a rest.
//
// As a tune: the bytes choose, one after another, the tokens of a tune in
// a plain part of the language (a key, notes with accidentals, octaves and
// lengths, rests, bar lines, ties, broken rhythm, triplets, chords, a
// repeat with two endings), and a plain model works out, from the choices
// and not from the text, the notes each must give: the key's table and the
// bar's accidentals by letter and octave, the lengths as fractions of the
// unit. The reader must read the text to exactly those notes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "abc/abc_reader.h"

namespace {

using songentry::AbcChoice;
using songentry::AbcError;
using songentry::AbcNote;
using songentry::AbcReader;
using songentry::AbcTime;
using songentry::AbcTune;

[[noreturn]] void finding(const char* what, const std::string& text) {
  std::fprintf(stderr, "abc_fuzz: %s\n%s\n", what, text.c_str());
  std::abort();
}

struct Reading {
  AbcReader::Result result;
  AbcTune tune;
  AbcError error;
};

Reading read_in_pieces(std::string_view text, size_t split) {
  Reading reading;
  AbcReader reader({});
  if (reader.add(text.substr(0, split))) reader.add(text.substr(split));
  reading.result = reader.finish(&reading.tune, &reading.error);
  return reading;
}

bool same(const Reading& a, const Reading& b) {
  if (a.result != b.result) return false;
  if (a.result == AbcReader::Result::kRefused) {
    return a.error.line == b.error.line && a.error.column == b.error.column &&
           a.error.message == b.error.message;
  }
  return a.tune.notes == b.tune.notes && a.tune.title == b.tune.title &&
         a.tune.key == b.tune.key && a.tune.pickup == b.tune.pickup;
}

void check_text(std::string_view text, size_t split) {
  const Reading whole = read_in_pieces(text, text.size());
  const Reading pieces = read_in_pieces(text, split);
  const std::string shown(text);
  if (!same(whole, pieces))
    finding("read in pieces, the text reads otherwise", shown);
  if (whole.result == AbcReader::Result::kRefused) {
    if (whole.error.message.empty())
      finding("a refusal without a message", shown);
    if (whole.error.line == 0) finding("a refusal at no line", shown);
    return;
  }
  if (whole.result != AbcReader::Result::kTune) return;
  AbcTime at;
  for (const AbcNote& note : whole.tune.notes) {
    if (!(note.start == at))
      finding("a note that does not follow the one before", shown);
    if (note.length.num <= 0 || note.length.den <= 0)
      finding("a note of no length", shown);
    if (note.pitch < -1 || note.pitch > 127)
      finding("a pitch beyond MIDI's", shown);
    const __int128 num = static_cast<__int128>(at.num) * note.length.den +
                         static_cast<__int128>(note.length.num) * at.den;
    const __int128 den = static_cast<__int128>(at.den) * note.length.den;
    __int128 a = num;
    __int128 b = den;
    while (b != 0) {
      const __int128 t = a % b;
      a = b;
      b = t;
    }
    at = {static_cast<int64_t>(num / a), static_cast<int64_t>(den / a)};
  }
}

// The model's fractions of a whole note.
struct Fraction {
  int64_t num = 0;
  int64_t den = 1;
};
Fraction reduced(int64_t num, int64_t den) {
  const int64_t g = std::gcd(num, den);
  return {num / g, den / g};
}
Fraction plus(Fraction a, Fraction b) {
  return reduced(a.num * b.den + b.num * a.den, a.den * b.den);
}
Fraction times(Fraction a, int64_t num, int64_t den) {
  return reduced(a.num * num, a.den * den);
}

// Bytes handed out one at a time; zero once they run out.
struct Choices {
  std::string_view bytes;
  size_t at = 0;
  int next(int n) {
    if (at >= bytes.size()) return 0;
    return static_cast<unsigned char>(bytes[at++]) % n;
  }
  bool more() const { return at < bytes.size(); }
};

struct ModelKey {
  const char* name;
  int alters[7];  // C D E F G A B
};
constexpr ModelKey kKeys[] = {
    {"C", {0, 0, 0, 0, 0, 0, 0}},    {"G", {0, 0, 0, 1, 0, 0, 0}},
    {"D", {1, 0, 0, 1, 0, 0, 0}},    {"F", {0, 0, 0, 0, 0, 0, -1}},
    {"Bb", {0, 0, -1, 0, 0, 0, -1}}, {"Am", {0, 0, 0, 0, 0, 0, 0}},
    {"Ador", {0, 0, 0, 1, 0, 0, 0}}, {"Gmix", {0, 0, 0, 0, 0, 0, 0}},
    {"Dm", {0, 0, 0, 0, 0, 0, -1}},  {"Eb", {0, 0, -1, 0, 0, -1, -1}},
    {"D ^g", {1, 0, 0, 1, 1, 0, 0}}, {"F#m", {1, 0, 0, 1, 1, 0, 0}},
};
constexpr int kSteps[7] = {0, 2, 4, 5, 7, 9, 11};

struct ModelLength {
  const char* text;
  int64_t num;
  int64_t den;
};
constexpr ModelLength kLengths[] = {{"", 1, 1},    {"2", 2, 1}, {"/2", 1, 2},
                                    {"3/2", 3, 2}, {"3", 3, 1}, {"/", 1, 2},
                                    {"//", 1, 4},  {"4", 4, 1}, {"3/4", 3, 4}};

struct ModelNote {
  int pitch;
  Fraction length;
};

// Builds a tune's text and its notes as the model has them.
class ModelTune {
 public:
  explicit ModelTune(Choices* choices) : c_(*choices) {}

  void build() {
    const ModelKey& key = kKeys[c_.next(std::size(kKeys))];
    key_ = &key;
    text_ = std::string("X:1\nM:4/4\nL:1/8\nK:") + key.name + "\n";
    const bool repeat = c_.next(4) == 0;
    if (repeat) {
      text_ += "|:";
      start_section_ = notes_.size();
    }
    body(24);
    if (repeat) {
      // |: A |1 B :|2 C |]
      text_ += "|1 ";
      bar_line();
      const size_t endings = notes_.size();
      body(6);
      text_ += ":|2 ";
      bar_line();
      const std::vector<ModelNote> again(
          notes_.begin() + static_cast<std::ptrdiff_t>(start_section_),
          notes_.begin() + static_cast<std::ptrdiff_t>(endings));
      notes_.insert(notes_.end(), again.begin(), again.end());
      body(6);
    }
    text_ += "|]\n";
  }

  const std::string& text() const { return text_; }
  const std::vector<ModelNote>& notes() const { return notes_; }

 private:
  // Up to `most` tokens.
  void body(int most) {
    for (int k = 0; k < most && c_.more(); ++k) {
      switch (c_.next(9)) {
        case 0:
        case 1:
        case 2:
          note_token();
          break;
        case 3:
          text_ += " | ";
          bar_line();
          break;
        case 4: {  // a rest
          const ModelLength& length = kLengths[c_.next(std::size(kLengths))];
          text_ += std::string("z") + length.text + " ";
          notes_.push_back({-1, reduced(length.num, length.den * 8)});
          break;
        }
        case 5: {  // a tie to a note of the same letter and octave
          const size_t before = notes_.size();
          const Written first = note_token(false);
          text_.pop_back();  // the blank
          text_ += "-";
          const ModelLength& length = kLengths[c_.next(std::size(kLengths))];
          text_ += first.name + length.text + " ";
          notes_[before].length =
              plus(notes_[before].length, reduced(length.num, length.den * 8));
          break;
        }
        case 6: {  // broken rhythm between two notes
          const bool dotted_first = c_.next(2) == 0;
          const size_t before = notes_.size();
          note_token(false, true);
          text_.pop_back();
          text_ += dotted_first ? ">" : "<";
          note_token(false, true);
          notes_[before].length =
              times(notes_[before].length, dotted_first ? 3 : 1, 2);
          notes_[before + 1].length =
              times(notes_[before + 1].length, dotted_first ? 1 : 3, 2);
          break;
        }
        case 7: {  // a triplet
          text_ += "(3";
          for (int n = 0; n < 3; ++n) {
            const size_t before = notes_.size();
            note_token(false, true);
            notes_[before].length = times(notes_[before].length, 2, 3);
          }
          break;
        }
        case 8: {  // a chord, its top note as long as its first
          const int count = 2 + c_.next(2);
          text_ += "[";
          int top = -1;
          Fraction first_length;
          for (int n = 0; n < count; ++n) {
            const size_t before = notes_.size();
            note_token(false, false, n == 0);
            text_.pop_back();
            if (notes_[before].pitch > top) top = notes_[before].pitch;
            if (n == 0) first_length = notes_[before].length;
            notes_.pop_back();
          }
          text_ += "] ";
          notes_.push_back({top, first_length});
          break;
        }
      }
    }
  }

  struct Written {
    std::string name;  // the letter and octave marks, without accidental
  };

  // A note: an accidental, a letter, octave marks and a length.
  Written note_token(bool tie_safe = true, bool plain_length = false,
                     bool any_length = true) {
    (void)tie_safe;
    const int accidental = c_.next(8);  // 0-2 none, then ^ _ = ^^ __
    const int letter = c_.next(7);
    const bool lower = c_.next(2) == 1;
    const int marks = c_.next(4);  // none, ', ,, or ,,
    std::string name(1, "CDEFGAB"[letter]);
    if (lower) name[0] = static_cast<char>(name[0] + 32);
    int octave = lower ? 5 : 4;
    if (marks == 1) {
      name += "'";
      ++octave;
    } else if (marks == 2) {
      name += ",";
      --octave;
    } else if (marks == 3) {
      name += ",,";
      octave -= 2;
    }
    static const char* const kAccidentals[] = {"",  "",  "",   "^",
                                               "_", "=", "^^", "__"};
    static constexpr int kAlters[] = {0, 0, 0, 1, -1, 0, 2, -2};
    const int slot = letter + 7 * octave;
    int alter;
    if (accidental >= 3) {
      alter = kAlters[accidental];
      bar_[slot] = alter;
    } else if (bar_.contains(slot)) {
      alter = bar_[slot];
    } else {
      alter = key_->alters[letter];
    }
    const ModelLength& length = plain_length || !any_length
                                    ? kLengths[c_.next(3)]
                                    : kLengths[c_.next(std::size(kLengths))];
    text_ += std::string(kAccidentals[accidental]) + name + length.text + " ";
    notes_.push_back({12 * (octave + 1) + kSteps[letter] + alter,
                      reduced(length.num, length.den * 8)});
    return {name};
  }

  void bar_line() { bar_.clear(); }

  Choices& c_;
  const ModelKey* key_ = nullptr;
  std::string text_;
  std::vector<ModelNote> notes_;
  std::map<int, int> bar_;  // letter + 7 * octave: the bar's accidental
  size_t start_section_ = 0;
};

void check_model(std::string_view bytes) {
  Choices choices{bytes};
  ModelTune model(&choices);
  model.build();
  AbcTune tune;
  AbcError error;
  const AbcReader::Result result =
      songentry::read_abc(model.text(), AbcChoice{}, &tune, &error);
  if (result != AbcReader::Result::kTune) {
    finding(("the reader refuses the model's tune: " + error.message).c_str(),
            model.text());
  }
  if (tune.notes.size() != model.notes().size()) {
    finding("the reader reads another number of notes", model.text());
  }
  for (size_t i = 0; i < tune.notes.size(); ++i) {
    const AbcNote& note = tune.notes[i];
    const ModelNote& expected = model.notes()[i];
    if (note.pitch != expected.pitch) finding("a pitch differs", model.text());
    if (note.length.num != expected.length.num ||
        note.length.den != expected.length.den) {
      finding("a length differs", model.text());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_text(bytes, size == 0 ? 0 : data[0] % (size + 1));
  check_model(bytes);
  return 0;
}
