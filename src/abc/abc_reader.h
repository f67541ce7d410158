// ABC tunes (the ABC 2.1 standard) read into notes, for songimport: one
// tune of a file that may hold thousands, its header and its melody as
// abc2midi plays it.
//
// A file is lines (ending in LF or CR LF). A tune starts with a line
// "X:N" and ends at the first empty line (blanks only), at the next X:
// line or at the end of the file. Lines outside tunes (a file header, free
// text) are skipped. Everywhere '%' starts a comment to the end of the
// line; "%%" lines are directives and skipped, but for
// "%%propagate-accidentals not|octave|pitch", which abc2midi takes too: an
// accidental lasts to the bar line for its letter in its own octave (the
// standard's rule, and the default here), in every octave (abc2midi's
// default), or for its note alone.
//
// The header is field lines, a letter and ':', up to and with K:
//   X:3                the tune's number
//   T:The Kesh         the title (the first T:; later ones are skipped)
//   M:6/8  M:C  M:C|   the meter (C is 4/4, C| 2/2; "2+3/8" is 5/8;
//                      M:none has no bars)
//   L:1/8              the unit length; without it 1/16 when the header's
//                      meter is below 3/4, else 1/8
//   Q:3/8=120          the tempo, beats of the length given a minute (a
//                      sum "1/4 1/8=60" and a quoted text are taken;
//                      "Q:120" counts quarter notes and "Q:C=120" unit
//                      lengths, as abc2midi plays them)
//   P:A2B(CD)2         the order the parts are played in: letters, a count
//                      after a letter or a group in parentheses, '.' and
//                      blanks between them
//   V:1                the first voice named is the one read
//   K:Ador ^g          the key: a tonic A to G with '#' or 'b', a mode
//                      (major, minor, m, ionian, dorian, phrygian, lydian,
//                      mixolydian, aeolian, locrian, by their first three
//                      letters in any case), then accidentals ^f _b =c ^^f
//                      that change the signature (after "exp", the only
//                      ones); K:none and K:HP have none, K:Hp F# and C#.
//                      Words with '=' (clef=bass) and clef names are
//                      skipped.
// Every other field (C: O: R: N: Z: ...) is skipped.
//
// The body, up to the tune's end, is music lines and field lines (K: M: L:
// P: V: Q: change what they name from there; w: W: and the rest are
// skipped). A music line holds:
//   notes      ^ ^^ _ __ = (an accidental, which lasts to the bar line for
//              that letter in that octave), a letter C..B (octave 4, C4 is
//              MIDI 60) or c..b (octave 5), ' and , for an octave up or
//              down, then a length in unit lengths: 2, 3/2, /2, /, //
//   rests      z and x (unseen) of a length; Z and X a bar of rest, Z4
//              four bars
//   chords     [CEG] with a length after ']': its highest note, as long as
//              its first note
//   ties       '-' after a note or chord: the next note of the same pitch
//              adds its length, and keeps its accidental over a bar line
//   broken     > < >> << >>> <<< between two notes: the first is 3/2 and
//   rhythm     the second 1/2 (7/4 and 1/4, 15/8 and 1/8), or the other
//              way round
//   tuplets    (3 three notes in the time of two; (p:q:r p in the time of
//              q for the next r notes, q (p:q) as the standard gives it
//   bars       | || |] [| .| and the repeats |: :| :: :|: with any number
//              of ':'; endings |1 :|2 [1 [2, each after a bar line
//   inline     [K:..] [M:..] [L:..] [P:..] [V:..] [Q:..]
//   skipped    slurs ( ), chord symbols and annotations "...", decorations
//              !..! +..+ ~ . H-W h-w, grace notes {...}, spacers y and `,
//              a line's ending '\', '$', and what follows '&' to the bar
//              line (a second voice in the bar)
// Repeats are played as written out: |: A :| is A A; |: A |1 B :|2 C is A
// B A C; :| with no |: before goes back to the start (of the part) or the
// last :|. Parts are played in the header's P: order; without one, as
// written.
//
// Anything else in the chosen tune is refused with its line and column (in
// bytes, from 1) and what was found there. The tunes not chosen are only
// looked at for their X: and T: lines.
#ifndef SONGENTRY_ABC_READER_H_
#define SONGENTRY_ABC_READER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace songentry {

// A length or a time in whole notes, in lowest terms, den above 0.
struct AbcTime {
  int64_t num = 0;
  int64_t den = 1;
  bool operator==(const AbcTime&) const = default;
  double whole_notes() const {
    return static_cast<double>(num) / static_cast<double>(den);
  }
};

// The longest line read, the most notes a tune holds (written out), the
// largest number in a length: beyond them the tune is refused.
inline constexpr size_t kMaxAbcLine = 1 << 20;
inline constexpr size_t kMaxAbcNotes = 1 << 20;
inline constexpr int64_t kMaxAbcNumber = 1 << 16;
// The longest tune, in whole notes (2^22, the song's 2^24 beats).
inline constexpr int64_t kMaxAbcWholeNotes = int64_t{1} << 22;
// How many tunes a refusal of a collection lists.
inline constexpr int kListedAbcTunes = 10;

enum class AbcMeterKind { kFraction, kCommon, kCut, kNone };
struct AbcMeter {
  AbcMeterKind kind = AbcMeterKind::kFraction;
  int beats = 4;
  int unit = 4;
  bool operator==(const AbcMeter&) const = default;
};

enum class AbcMode {
  kMajor,
  kMinor,
  kDorian,
  kPhrygian,
  kLydian,
  kMixolydian,
  kLocrian
};

struct AbcKey {
  // The signature of the tonic and mode alone: sharps above 0, flats below
  // (A dorian is 1); -7 to 7.
  int fifths = 0;
  AbcMode mode = AbcMode::kMajor;
  char tonic = 'C';     // 'A' to 'G'
  int tonic_alter = 0;  // 1 sharp, -1 flat
  // What each letter C, D, E, F, G, A, B sounds in the key, explicit
  // accidentals included: -2 to 2 semitones.
  std::array<int, 7> alters{};
  bool changed = false;  // explicit accidentals, exp, none or HP
  bool operator==(const AbcKey&) const = default;
};

struct AbcNote {
  int pitch = -1;  // a MIDI note number, or -1 for a rest
  AbcTime start;
  AbcTime length;
  bool unseen = false;  // a rest written x or X
  bool operator==(const AbcNote&) const = default;
};

struct AbcTune {
  int number = 0;
  std::string title;
  std::optional<AbcMeter> meter;  // none without M:
  AbcTime unit{1, 8};
  // The tempo in quarter notes a minute; none without Q: (or a Q: of text).
  std::optional<double> tempo;
  AbcKey key;
  std::string parts;  // the header's P:, the order written out ("AABCDCD")
  std::vector<AbcNote> notes;
  // The first bar's length when it is shorter than the meter's bar: a
  // pickup. 0 for none.
  AbcTime pickup;
  // What was read but is not in the notes, each a sentence: "2 later key
  // changes (line 9: K:D) are not in the score's header".
  std::vector<std::string> notices;
};

struct AbcError {
  uint64_t line = 0;
  uint64_t column = 0;
  std::string message;  // what is wrong, naming what was found
};

struct AbcTuneSummary {
  int number = 0;
  std::string title;
};

// Which tune to read.
struct AbcChoice {
  enum class By { kOnly, kNumber, kTitle } by = By::kOnly;
  int number = 0;
  std::string title;  // matched with any T: of a header, in any case
};

// Whether `head` (the first bytes of a file) starts as ABC: its first line
// other than blank lines and '%' comments is "X:". Returns nullopt while
// `head` is too short to tell and not `complete`.
std::optional<bool> looks_like_abc(std::string_view head, bool complete);

// Reads a file piece by piece, holding only the line at hand and the chosen
// tune.
class AbcReader {
 public:
  explicit AbcReader(AbcChoice choice);
  ~AbcReader();
  AbcReader(const AbcReader&) = delete;
  AbcReader& operator=(const AbcReader&) = delete;

  // Takes the next piece of the file; false once it is refused (finish()
  // then says why).
  bool add(std::string_view piece);

  enum class Result {
    kTune,     // *tune holds the tune chosen
    kRefused,  // *error says where and why
    kNoTune,   // no tune of the choice (or none at all)
    kSeveral,  // several tunes and no choice
  };
  // After the last piece.
  Result finish(AbcTune* tune, AbcError* error);

  // The first kListedAbcTunes tunes, and how many there are (for kNoTune and
  // kSeveral).
  const std::vector<AbcTuneSummary>& listed() const { return listed_; }
  uint64_t tune_count() const { return tune_count_; }

 private:
  class Body;
  bool line(std::string_view text);
  // A line of the tune at hand, its header or its body.
  bool tune_line(std::string_view text);
  // Keeps the first T: of a tune for the listing.
  void list_title(std::string_view text);
  void skip_tune();
  bool start_tune(std::string_view text);
  bool end_tune();
  bool refuse(uint64_t column, std::string message);

  AbcChoice choice_;
  std::string partial_;  // a line not yet ended
  uint64_t line_number_ = 0;
  enum class State {
    kOutside,
    kHeader,
    kBody,
    kSkipping,
    kDone
  } state_ = State::kOutside;
  bool chosen_ = false;  // the tune at hand is the one read
  bool found_ = false;   // the tune chosen has been read
  AbcTune tune_;
  std::unique_ptr<Body> body_;
  std::optional<AbcError> error_;
  std::vector<AbcTuneSummary> listed_;
  uint64_t tune_count_ = 0;
  bool title_seen_ = false;  // of the tune at hand, for the listing
};

// Reads `text` whole: a helper for the tests and the fuzzer.
AbcReader::Result read_abc(std::string_view text, const AbcChoice& choice,
                           AbcTune* tune, AbcError* error);

}  // namespace songentry

#endif  // SONGENTRY_ABC_READER_H_
