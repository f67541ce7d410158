// ABC tunes, one for each construct of the melody, each read and held to
// abc2midi's playing of the same text (through midicsv); the header's
// fields; a collection; and the refusals, each at its line and column.
#include "abc/abc_reader.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace songentry {
namespace {

// 480 ticks to the quarter note, as abc2midi writes: a whole note is 1920.
constexpr int64_t kWhole = 1920;

int64_t ticks(AbcTime time) { return time.num * kWhole / time.den; }

// The notes (rests left out) as "pitch start end" in ticks.
std::vector<std::string> sounding(const AbcTune& tune) {
  std::vector<std::string> notes;
  for (const AbcNote& note : tune.notes) {
    if (note.pitch < 0) continue;
    notes.push_back(std::to_string(note.pitch) + " " +
                    std::to_string(ticks(note.start)) + " " +
                    std::to_string(ticks(note.start) + ticks(note.length)));
  }
  return notes;
}

AbcTune read_one(const std::string& text) {
  AbcTune tune;
  AbcError error;
  const AbcReader::Result result = read_abc(text, {}, &tune, &error);
  EXPECT_EQ(result, AbcReader::Result::kTune)
      << error.line << ":" << error.column << ": " << error.message << "\n"
      << text;
  return tune;
}

bool tools_missing(const char* test) {
  if (find_in_path("abc2midi") && find_in_path("midicsv")) return false;
  if (std::getenv("SONGENTRY_CI") != nullptr) {
    ADD_FAILURE() << test << ": abc2midi and midicsv are not installed";
  }
  return true;
}

// The melody abc2midi plays: the notes of the first track and channel that
// sound, as "pitch start end", each start a tick earlier (abc2midi starts a
// note a tick late) and a chord (notes that end together, struck within a
// few ticks, as abc2midi spreads them) as its highest note.
std::vector<std::string> abc2midi_melody(const std::string& text) {
  TempDir dir;
  write_file(dir.file("t.abc"), text);
  RunResult played =
      run_in(dir, *find_in_path("abc2midi"), {"t.abc", "-o", "t.mid"});
  EXPECT_EQ(played.exit_status, 0) << played.out << played.err;
  EXPECT_EQ(played.out.find("Error"), std::string::npos) << played.out;
  RunResult csv = run_in(dir, *find_in_path("midicsv"), {"t.mid"});
  EXPECT_EQ(csv.exit_status, 0) << csv.err;
  struct Sounding {
    int pitch;
    int64_t start;
    int64_t end;
  };
  std::vector<Sounding> notes;
  // By pitch, into notes: a chord may strike one pitch twice.
  std::map<int, std::vector<size_t>> open;
  std::istringstream lines(csv.out);
  std::string line;
  int track = -1;
  int channel = -1;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      f.push_back(field.substr(field.find_first_not_of(' ')));
    }
    if (f.size() < 6) continue;
    const bool on = f[2] == "Note_on_c" && std::stoi(f[5]) > 0;
    const bool off = f[2] == "Note_off_c" || (f[2] == "Note_on_c" && !on);
    if (!on && !off) continue;
    const int t = std::stoi(f[0]);
    const int c = std::stoi(f[3]);
    if (track < 0) {
      track = t;
      channel = c;
    }
    if (t != track || c != channel) continue;
    const int pitch = std::stoi(f[4]);
    const int64_t tick = std::stoll(f[1]);
    if (on) {
      open[pitch].push_back(notes.size());
      notes.push_back({pitch, tick - 1, -1});
    } else if (!open[pitch].empty()) {
      notes[open[pitch].front()].end = tick;
      open[pitch].erase(open[pitch].begin());
    }
  }
  std::vector<std::string> melody;
  for (size_t i = 0; i < notes.size();) {
    Sounding top = notes[i];
    size_t j = i + 1;
    while (j < notes.size() && notes[j].end == notes[i].end &&
           notes[j].start - notes[i].start < 60) {
      if (notes[j].pitch > top.pitch) top.pitch = notes[j].pitch;
      ++j;
    }
    melody.push_back(std::to_string(top.pitch) + " " +
                     std::to_string(top.start) + " " + std::to_string(top.end));
    i = j;
  }
  return melody;
}

struct Construct {
  const char* name;
  const char* header;  // the fields between X:1 and the body, K: last
  const char* body;
};

constexpr const char* kPlain = "T:t\nM:4/4\nL:1/8\nK:C\n";

// Each read as abc2midi plays it.
const Construct kConstructs[] = {
    {"accidentals", kPlain, "^C _D =E ^^F __B ^c _e =f | C ^F G F | F2 z6 |]"},
    {"accidentals last to the bar line", "T:t\nM:3/4\nL:1/4\nK:D\n",
     "F =F F | F c =c | c ^c c |]"},
    {"octave marks", kPlain, "C, C,, c c' c'' B,, b' G, |]"},
    {"lengths", kPlain, "C2 D/2 E3/2 F/ G// A3/ B4 c/4 d3/4 e6 |]"},
    {"broken rhythm", kPlain, "C>D E<F G>>A B<<c d>>>e f<<<g c4 |]"},
    {"rests", kPlain, "C z D z2 x E x/2 F3/2 z |]"},
    {"bar rests", "T:t\nM:3/4\nL:1/4\nK:C\n", "C D E | Z | Z2 | F G A | X |]"},
    {"ties", kPlain, "C2-C2 D-|D E-E F- F2 G4- | G8 |]"},
    {"a tie keeps its accidental over the bar", kPlain, "C ^F3- | F4 F4 |]"},
    {"slurs", kPlain, "(CDE) (F G) (A (Bc)) |]"},
    {"triplets", kPlain, "(3CDE F2 (3c2d2e2 (3z2d2e2 |]"},
    {"tuplets p:q:r", kPlain, "(3:2:2 C2 D (5CDEFG (2CD (4CDEF |]"},
    {"tuplets in compound time", "T:t\nM:6/8\nL:1/8\nK:C\n",
     "(2CD (5CDEFG (4CDEF (3CDE |]"},
    {"chords, the top note", kPlain,
     "[CEG]2 [c2e2] [CE]/ D/ [EGc]3/2 [^FA] |]"},
    {"bar lines", kPlain, "C | D || E |] F [| G .| A | B :|"},
    {"repeats", kPlain, "|: C D :| E F |: G A :: B c :|"},
    {"endings", kPlain, "|: C D |1 E F :|2 G A || c d |]"},
    {"endings with [", kPlain, "C D [1 E :| [2 F |]"},
    {"a repeat with no start", kPlain, "C D E F :| G A B c :| d e |]"},
    {"parts in the header's order", "T:t\nM:4/4\nL:1/4\nP:ABA\nK:C\n",
     "P:A\nC D E F|\nP:B\nG A B c|]"},
    {"inline fields", kPlain, "C D [K:G] F G [M:3/4] A B c [L:1/4] d e F |]"},
    {"field lines in the body", kPlain,
     "C D F G|\nK:D\nF c C D|\nL:1/4\nC D|]"},
    {"minor key", "T:t\nM:4/4\nL:1/8\nK:Dm\n", "D E F G A B c d |]"},
    {"dorian", "T:t\nM:4/4\nL:1/8\nK:Ador\n", "A B c d e f g a |]"},
    {"mixolydian", "T:t\nM:4/4\nL:1/8\nK:Gmix\n", "G A B c d e f g |]"},
    {"flat key", "T:t\nM:4/4\nL:1/8\nK:Bb\n", "B c d e f g a b |]"},
    {"explicit accidentals", "T:t\nM:4/4\nL:1/8\nK:D ^g\n",
     "D E F G A B c d |]"},
    {"common time", "T:t\nM:C\nL:1/4\nK:C\n", "C D E F | Z | G A B c |]"},
    {"cut time", "T:t\nM:C|\nL:1/4\nK:C\n", "C D E F | Z | G A B c |]"},
    {"the default unit under 3/4", "T:t\nM:2/4\nK:C\n",
     "C D E F G2 A2 | c4 d4 |]"},
    {"the default unit", "T:t\nM:6/8\nK:C\n", "C D E F G A | c3 d3 |]"},
    {"skipped: symbols, annotations, decorations", kPlain,
     "\"G\"C \"^hi\"D !accent!E !>!F !p!G uA vB !mf!c | +accent+C2 D6 |]"},
    {"skipped: lyrics, comments, directives", kPlain,
     "C D E F % a comment\nw: one two three four\n%%MIDI program 1\n"
     "G A B c |]"},
    {"voices: the first", "T:t\nM:4/4\nL:1/4\nV:1\nV:2\nK:C\n",
     "V:1\nC D E F|\nV:2\nC, D, E, F,|\nV:1\nG A B c|]"},
    {"a line continued", kPlain, "C D E F \\\nG A B c |]"},
    {"repeats :|:", kPlain, "|: C D :|: E F :| G A |]"},
    {"parts with repeats, in groups", "T:t\nM:4/4\nL:1/4\nP:(AB)2C\nK:C\n",
     "P:A\n|: C D :|\nP:B\nE F|\nP:C\nG4|]"},
    {"chords: lengths inside and ties", kPlain,
     "[C2E2] [CE]3/2 [DF]/ [EG]-[EG] [FA]>[GB] (3[CE][DF][EG] |]"},
    {"tuplets of rests and chords", kPlain, "(3zCz (3[CE]2D2z2 (3:2:4CDEF |]"},
    {"bars of rest in 6/8", "T:t\nM:6/8\nL:1/8\nK:C\n", "C3 D3 | Z4 | E6 |]"},
    {"a tie over a bar keeps its accidental", kPlain, "^c4 ^F4- | F2 c2 F4 |]"},
};

TEST(AbcReader, EachConstructAsAbc2midiPlaysIt) {
  if (tools_missing("EachConstructAsAbc2midiPlaysIt")) {
    GTEST_SKIP() << "abc2midi and midicsv are not installed";
  }
  for (const Construct& c : kConstructs) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("X:1\n") + c.header + c.body + "\n";
    EXPECT_EQ(sounding(read_one(text)), abc2midi_melody(text)) << text;
  }
}

// A made-up tune of `tokens` tokens from `random`: notes with accidentals,
// octaves and lengths, rests, bar lines, ties, broken rhythm, triplets,
// chords and a repeat with two endings, in one of a few keys.
std::string random_tune(std::mt19937& random, int tokens) {
  auto pick = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const char* const keys[] = {"C",    "G",    "D",  "F",    "Bb",  "Am",
                              "Ador", "Gmix", "Eb", "D ^g", "F#m", "Dm"};
  const char* const lengths[] = {"", "2", "/2", "3/2", "3", "/", "4", "3/4"};
  auto note = [&](bool any_length) {
    const char* const accidentals[] = {"", "", "", "^", "_", "=", "^^", "__"};
    std::string text = accidentals[pick(8)];
    const char letter = "CDEFGAB"[pick(7)];
    // abc2midi takes C' and c, (C' is c, as the standard says) for errors.
    const bool lower = pick(2) == 1;
    text.push_back(lower ? static_cast<char>(letter + 32) : letter);
    if (pick(3) == 0) text += lower ? "'" : ",";
    text += any_length ? lengths[pick(8)] : lengths[pick(3)];
    return text;
  };
  // abc2midi takes the standard's rule for accidentals with the directive.
  std::string text = std::string("X:1\nT:t\nM:4/4\nL:1/8\n") +
                     "%%propagate-accidentals octave\nK:" + keys[pick(12)] +
                     "\n";
  const bool repeat = pick(3) == 0;
  if (repeat) text += "|: ";
  for (int k = 0; k < tokens; ++k) {
    if (repeat && k == tokens - 8) text += " |1 ";
    if (repeat && k == tokens - 4) text += " :|2 ";
    switch (pick(9)) {
      case 0:
      case 1:
      case 2:
        text += note(true) + " ";
        break;
      case 3:
        text += "| ";
        break;
      case 4:
        text += std::string("z") + lengths[pick(8)] + " ";
        break;
      case 5: {  // a tie to the same letter and octave
        std::string first = note(true);
        std::string name = first.substr(first.find_first_not_of("^_="));
        name = name.substr(0, name.find_first_of("0123456789/"));
        text +=
            first + "-" + (pick(2) ? "| " : "") + name + lengths[pick(3)] + " ";
        break;
      }
      case 6: {  // abc2midi breaks the rhythm of notes of one length only
        std::string first = note(false);
        std::string second = note(false);
        first = first.substr(0, first.find_first_of("0123456789/"));
        second = second.substr(0, second.find_first_of("0123456789/"));
        const std::string length = lengths[pick(3)];
        text += first + length + (pick(2) ? ">" : "<") + second + length + " ";
        break;
      }
      case 7: {  // abc2midi's triplets of one length
        const std::string length = lengths[pick(3)];
        text += "(3";
        for (int n = 0; n < 3; ++n) {
          const std::string one = note(false);
          text += one.substr(0, one.find_first_of("0123456789/")) + length;
        }
        text += " ";
        break;
      }
      case 8: {
        const std::string length = lengths[pick(3)];
        text += "[" + note(false).substr(0, 3);
        // Chord notes without their own lengths, the chord's after it.
        text = text.substr(0, text.find_last_not_of("0123456789/") + 1);
        std::string second = note(false);
        second = second.substr(0, second.find_first_of("0123456789/"));
        text += second + "]" + length + " ";
        break;
      }
    }
  }
  return text + "|]\n";
}

TEST(AbcReader, MadeUpTunesAsAbc2midiPlaysThem) {
  if (tools_missing("MadeUpTunesAsAbc2midiPlaysThem")) {
    GTEST_SKIP() << "abc2midi and midicsv are not installed";
  }
  std::mt19937 random(34);
  for (int n = 0; n < 60; ++n) {
    const std::string text = random_tune(random, 30);
    SCOPED_TRACE(text);
    EXPECT_EQ(sounding(read_one(text)), abc2midi_melody(text));
  }
}

// Where abc2midi plays what the standard does not say: the notes read, in
// ticks, as the standard has them.
struct Different {
  const char* name;
  const char* body;
  std::vector<std::string> notes;
};

const Different kDifferent[] = {
    // abc2midi carries an accidental to the letter in every octave.
    {"an accidental holds in its own octave",
     "^F f F =f F2 z2 |]",
     {"66 0 240", "77 240 480", "66 480 720", "77 720 960", "66 960 1440"}},
    // abc2midi plays a staccato note short and a fermata long.
    {"staccato and fermata",
     ".C2 HD2 !fermata!E2 F2 |]",
     {"60 0 480", "62 480 960", "64 960 1440", "65 1440 1920"}},
    // abc2midi plays grace notes, taking time from the note after them.
    {"grace notes",
     "C {g}D {/a}E F z4 |]",
     {"60 0 240", "62 240 480", "64 480 720", "65 720 960"}},
    // abc2midi plays a trill and a roll as notes of their own.
    {"trills and rolls",
     "!trill!C2 ~D2 TE2 F2 |]",
     {"60 0 480", "62 480 960", "64 960 1440", "65 1440 1920"}},
    // A first ending with no second, closed by '::' that starts the next
    // repeat: abc2midi plays on from the next ending, not after the '::'.
    {"a first ending alone",
     "|: C D |1 E :: F G |1 A :|2 B |]",
     {"60 0 240", "62 240 480", "64 480 720", "60 720 960", "62 960 1200",
      "65 1200 1440", "67 1440 1680", "69 1680 1920", "65 1920 2160",
      "67 2160 2400", "71 2400 2640"}},
    // abc2midi plays the second voice of the bar after '&'.
    {"a voice overlay",
     "C2 D2 & E2 F2 | G8 |]",
     {"60 0 480", "62 480 960", "67 960 2880"}},
};

TEST(AbcReader, WhereAbc2midiPlaysOtherwise) {
  for (const Different& c : kDifferent) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("X:1\n") + kPlain + c.body + "\n";
    EXPECT_EQ(sounding(read_one(text)), c.notes);
  }
}

TEST(AbcReader, TheHeader) {
  AbcTune tune = read_one(
      "%abc-2.1\nX:7\nT:The Rights of Man\nT:Another Title\nC:trad.\n"
      "M:C|\nL:1/4\nQ:3/8=80\nR:hornpipe\nK:Em\nB, | E F G A |]\n");
  EXPECT_EQ(tune.number, 7);
  EXPECT_EQ(tune.title, "The Rights of Man");
  ASSERT_TRUE(tune.meter);
  EXPECT_EQ(*tune.meter, (AbcMeter{AbcMeterKind::kCut, 2, 2}));
  EXPECT_EQ(tune.unit, (AbcTime{1, 4}));
  ASSERT_TRUE(tune.tempo);
  EXPECT_DOUBLE_EQ(*tune.tempo, 120);
  EXPECT_EQ(tune.key.fifths, 1);
  EXPECT_EQ(tune.key.mode, AbcMode::kMinor);
  EXPECT_EQ(tune.key.tonic, 'E');
  EXPECT_FALSE(tune.key.changed);
  EXPECT_EQ(tune.pickup, (AbcTime{1, 4}));
  EXPECT_TRUE(tune.notices.empty());
  // Lines ending in CR LF read the same.
  AbcTune crlf = read_one(
      "X:7\r\nT:The Rights of Man\r\nM:C|\r\nL:1/4\r\nK:Em\r\n"
      "B, | E F G A |]\r\n");
  EXPECT_EQ(crlf.title, tune.title);
  // A title's escapes of % and \, as songexport writes them.
  EXPECT_EQ(read_one("X:1\nT:100\\% \\\\ Reel % a comment\nK:C\nC|]\n").title,
            "100% \\ Reel");
  EXPECT_EQ(crlf.notes, tune.notes);
}

TEST(AbcReader, Keys) {
  struct Case {
    const char* field;
    int fifths;
    AbcMode mode;
    std::array<int, 7> alters;  // C D E F G A B
  };
  const Case cases[] = {
      {"G", 1, AbcMode::kMajor, {0, 0, 0, 1, 0, 0, 0}},
      {"Dm", -1, AbcMode::kMinor, {0, 0, 0, 0, 0, 0, -1}},
      {"D minor", -1, AbcMode::kMinor, {0, 0, 0, 0, 0, 0, -1}},
      {"Ador", 1, AbcMode::kDorian, {0, 0, 0, 1, 0, 0, 0}},
      {"A Dorian", 1, AbcMode::kDorian, {0, 0, 0, 1, 0, 0, 0}},
      {"Gmix", 0, AbcMode::kMixolydian, {}},
      {"EPhr", 0, AbcMode::kPhrygian, {}},
      {"Flyd", 0, AbcMode::kLydian, {}},
      {"Bloc", 0, AbcMode::kLocrian, {}},
      {"F#m", 3, AbcMode::kMinor, {1, 0, 0, 1, 1, 0, 0}},
      {"Bb", -2, AbcMode::kMajor, {0, 0, -1, 0, 0, 0, -1}},
      {"Cb", -7, AbcMode::kMajor, {-1, -1, -1, -1, -1, -1, -1}},
      {"D ^g", 2, AbcMode::kMajor, {1, 0, 0, 1, 1, 0, 0}},
      {"D exp ^f", 2, AbcMode::kMajor, {0, 0, 0, 1, 0, 0, 0}},
      {"Am clef=bass", 0, AbcMode::kMinor, {}},
      {"G treble", 1, AbcMode::kMajor, {0, 0, 0, 1, 0, 0, 0}},
      {"none", 0, AbcMode::kMajor, {}},
      {"", 0, AbcMode::kMajor, {}},
      {"Hp", 2, AbcMode::kMixolydian, {1, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    AbcTune tune = read_one(std::string("X:1\nK:") + c.field + "\nC|]\n");
    EXPECT_EQ(tune.key.fifths, c.fifths);
    EXPECT_EQ(tune.key.mode, c.mode);
    EXPECT_EQ(tune.key.alters, c.alters);
  }
}

// The signature abc2midi writes for a key (its sharps, or flats below 0)
// is the one read.
TEST(AbcReader, KeySignaturesAsAbc2midiWritesThem) {
  if (tools_missing("KeySignaturesAsAbc2midiWritesThem")) {
    GTEST_SKIP() << "abc2midi and midicsv are not installed";
  }
  for (const char* field : {"G", "Dm", "Ador", "A Dorian", "Gmix", "EPhr",
                            "Flyd", "Bloc", "Bb", "F#m", "Cb", "C#"}) {
    SCOPED_TRACE(field);
    const std::string text =
        std::string("X:1\nT:t\nM:4/4\nL:1/8\nK:") + field + "\nCDE|]\n";
    const AbcTune tune = read_one(text);
    TempDir dir;
    write_file(dir.file("t.abc"), text);
    run_in(dir, *find_in_path("abc2midi"), {"t.abc", "-o", "t.mid"});
    const RunResult csv = run_in(dir, *find_in_path("midicsv"), {"t.mid"});
    const size_t at = csv.out.find("Key_signature, ");
    ASSERT_NE(at, std::string::npos) << csv.out;
    EXPECT_EQ(tune.key.fifths, std::stoi(csv.out.substr(at + 15)));
  }
}

TEST(AbcReader, MetersUnitsAndTempos) {
  struct Case {
    const char* fields;
    AbcMeter meter;
    AbcTime unit;
    std::optional<double> tempo;
  };
  const Case cases[] = {
      {"M:6/8\nQ:3/8=60", {AbcMeterKind::kFraction, 6, 8}, {1, 8}, 90},
      {"M:2/4\nQ:1/4=100", {AbcMeterKind::kFraction, 2, 4}, {1, 16}, 100},
      {"M:C\nQ:\"Allegro\" 1/4=132",
       {AbcMeterKind::kCommon, 4, 4},
       {1, 8},
       132},
      {"M:2+3/8\nL:1/8\nQ:120", {AbcMeterKind::kFraction, 5, 8}, {1, 8}, 120},
      {"M:3/4\nL:1/8\nQ:C=120", {AbcMeterKind::kFraction, 3, 4}, {1, 8}, 60},
      {"M:none\nQ:\"Slowly\"", {AbcMeterKind::kNone, 0, 0}, {1, 8}, {}},
      {"M:3/4\nQ:1/8 1/4=40", {AbcMeterKind::kFraction, 3, 4}, {1, 8}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    AbcTune tune = read_one(std::string("X:1\n") + c.fields + "\nK:C\nC|]\n");
    ASSERT_TRUE(tune.meter);
    EXPECT_EQ(*tune.meter, c.meter);
    EXPECT_EQ(tune.unit, c.unit);
    EXPECT_EQ(tune.tempo, c.tempo);
  }
}

// The tempo abc2midi writes (microseconds a quarter note) is the one read.
// (abc2midi takes no sum of beats, Q:1/8 1/4=40, which the standard has:
// MetersUnitsAndTempos reads it.)
TEST(AbcReader, TemposAsAbc2midiPlaysThem) {
  if (tools_missing("TemposAsAbc2midiPlaysThem")) {
    GTEST_SKIP() << "abc2midi and midicsv are not installed";
  }
  for (const char* tempo : {"Q:1/4=90", "Q:3/8=60", "Q:1/2=72", "Q:120",
                            "Q:C=120", "Q:\"Allegro\" 1/4=132"}) {
    SCOPED_TRACE(tempo);
    const std::string text =
        std::string("X:1\nT:t\nM:6/8\nL:1/8\n") + tempo + "\nK:C\nCDE|]\n";
    const AbcTune tune = read_one(text);
    ASSERT_TRUE(tune.tempo);
    TempDir dir;
    write_file(dir.file("t.abc"), text);
    run_in(dir, *find_in_path("abc2midi"), {"t.abc", "-o", "t.mid"});
    const RunResult csv = run_in(dir, *find_in_path("midicsv"), {"t.mid"});
    const size_t at = csv.out.find("Tempo, ");
    ASSERT_NE(at, std::string::npos) << csv.out;
    const double microseconds = std::stod(csv.out.substr(at + 7));
    EXPECT_NEAR(60e6 / *tune.tempo, microseconds, 1);
  }
}

TEST(AbcReader, NoticesOfWhatTheScoreLeavesOut) {
  AbcTune tune = read_one(
      "X:1\nM:4/4\nL:1/4\nV:1\nK:G\nF G A B|\nK:D\nF2 F2|\n[M:3/4]C D E|\n"
      "V:2\nC D E F|\nV:1\n{g}C D E F|]\n");
  EXPECT_EQ(tune.notices,
            (std::vector<std::string>{
                "1 later key change (the first at line 7) sound in the "
                "notes' pitches but are not in the score's key",
                "1 later meter change (the first at line 9) are not in the "
                "score's meter",
                "voices other than the first (V:1) were skipped: V:2",
                "1 group of grace notes was skipped"}));
  EXPECT_EQ(sounding(tune)[4], "66 1920 2880");  // F sharp in D
}

TEST(AbcReader, PartsInTheHeadersOrder) {
  // The notes before the first part first; a part written twice is both;
  // a part the order names but the tune lacks is told.
  AbcTune tune =
      read_one("X:1\nL:1/4\nP:AB.C.A\nK:C\nC|\nP:A\nD|\nP:B\nE|\nP:A\nF|]\n");
  std::vector<int> pitches;
  for (const AbcNote& note : tune.notes) pitches.push_back(note.pitch);
  EXPECT_EQ(pitches, (std::vector<int>{60, 62, 65, 64, 62, 65}));
  EXPECT_EQ(tune.parts, "ABCA");
  EXPECT_EQ(tune.notices, (std::vector<std::string>{
                              "part C of the order P:AB.C.A is not in the "
                              "tune"}));
  EXPECT_EQ(read_one("X:1\nP:(A2B)3\nK:C\nC|]\n").parts, "AABAABAAB");
}

// A collection of tunes, with free text between them.
constexpr const char* kCollection =
    "%abc-2.1\n% a few tunes\n\nThis is free text.\n\n"
    "X:1\nT:Soldier's Joy\nM:2/4\nL:1/8\nK:D\nd2 | f2 a2 |]\n\n"
    "X:2\nT:Drowsy Maggie\nM:4/4\nL:1/8\nK:Edor\nE2BE dEBE |]\n\n"
    "X:3\nT:Drowsy maggie\nM:4/4\nK:D\nD4 |]\n\n"
    "X:10\nT:The Kesh\nM:6/8\nK:G\nGAG GAB |]\n";

TEST(AbcReader, OneTuneOfACollection) {
  struct Case {
    AbcChoice choice;
    AbcReader::Result result;
    int number;
    const char* title;
  };
  const Case cases[] = {
      {{AbcChoice::By::kNumber, 2, ""},
       AbcReader::Result::kTune,
       2,
       "Drowsy Maggie"},
      {{AbcChoice::By::kNumber, 10, ""},
       AbcReader::Result::kTune,
       10,
       "The Kesh"},
      {{AbcChoice::By::kTitle, 0, "drowsy MAGGIE"},
       AbcReader::Result::kTune,
       2,
       "Drowsy Maggie"},
      {{AbcChoice::By::kTitle, 0, "the kesh"},
       AbcReader::Result::kTune,
       10,
       "The Kesh"},
      {{AbcChoice::By::kNumber, 4, ""}, AbcReader::Result::kNoTune, 0, ""},
      {{AbcChoice::By::kTitle, 0, "Kesh"}, AbcReader::Result::kNoTune, 0, ""},
      {{}, AbcReader::Result::kSeveral, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice.number) + c.choice.title);
    // Read in pieces of 7 bytes, as a pipe may hand them.
    AbcReader reader(c.choice);
    const std::string_view text = kCollection;
    for (size_t at = 0; at < text.size(); at += 7) {
      if (!reader.add(text.substr(at, 7))) break;
    }
    AbcTune tune;
    AbcError error;
    EXPECT_EQ(reader.finish(&tune, &error), c.result) << error.message;
    if (c.result == AbcReader::Result::kTune) {
      EXPECT_EQ(tune.number, c.number);
      EXPECT_EQ(tune.title, c.title);
      EXPECT_FALSE(tune.notes.empty());
    }
  }
  AbcReader reader({});
  reader.add(kCollection);
  AbcTune tune;
  AbcError error;
  ASSERT_EQ(reader.finish(&tune, &error), AbcReader::Result::kSeveral);
  EXPECT_EQ(reader.tune_count(), 4u);
  ASSERT_EQ(reader.listed().size(), 4u);
  EXPECT_EQ(reader.listed()[3].number, 10);
  EXPECT_EQ(reader.listed()[3].title, "The Kesh");
}

TEST(AbcReader, ATuneChosenIsReadAloneOfItsNeighboursFaults) {
  // The tunes around the one chosen are not read for their notes.
  const std::string text =
      "X:1\nT:a\nK:C\nC D ? |]\n\nX:2\nT:b\nK:C\nE F |]\n\nX:3\nK:Q\n";
  AbcTune tune;
  AbcError error;
  ASSERT_EQ(read_abc(text, {AbcChoice::By::kNumber, 2, ""}, &tune, &error),
            AbcReader::Result::kTune);
  EXPECT_EQ(sounding(tune),
            (std::vector<std::string>{"64 0 240", "65 240 480"}));
}

TEST(AbcReader, Refusals) {
  struct Case {
    const char* text;
    uint64_t line;
    uint64_t column;
    const char* message;
  };
  const Case cases[] = {
      {"X:1\nK:C\nC D ? E|\n", 3, 5, "no note, rest or bar line: '?'"},
      {"X:1\nK:C\nC D 3 E|\n", 3, 5, "a length '3' with no note before it"},
      {"X:1\nK:C\nC \"G D E|\n", 3, 3,
       "a chord symbol or annotation '\"G D E|' with no closing '\"' on its "
       "line"},
      {"X:1\nK:C\nC {g D|\n", 3, 3,
       "a group of grace notes '{g D|' with no closing '}' on its line"},
      {"X:1\nK:C\n!trill C|\n", 3, 1,
       "a decoration '!trill C|' with no closing '!' on its line"},
      {"X:1\nK:C\n[CEG|\n", 3, 1, "a chord '[CEG|' with no closing ']'"},
      {"X:1\nK:C\n[]|\n", 3, 1, "a chord with no note: '[]'"},
      {"X:1\nK:C\nC ^ |\n", 3, 4,
       "an accidental '^' with no note letter after it: ' '"},
      {"X:1\nK:C\nc'''''' |\n", 3, 1, "a note 'c''''''' beyond MIDI's pitches"},
      {"X:1\nK:C\nC>>>>D |\n", 3, 2,
       "a broken rhythm '>>>>' of more than three"},
      {"X:1\nK:C\n>D |\n", 3, 1, "a broken rhythm '>' with no note before it"},
      {"X:1\nK:C\n(1C |\n", 3, 1, "no tuplet '(1C' (2 to 9 notes, as in (3)"},
      {"X:1\nK:C\nC0 |\n", 3, 2, "a length of nothing: '0'"},
      {"X:1\nK:C\nC99999999 |\n", 3, 2,
       "a length '99999999' larger than 65536"},
      {"X:1\nK:C\n- C|\n", 3, 1, "a tie '-' with no note before it"},
      {"X:1\nK:C\nC [K:G D|\n", 3, 3,
       "an inline field '[K:G D|' with no closing ']'"},
      {"X:1\nM:7\nK:C\nC|\n", 2, 3,
       "no meter '7' (such as 6/8, C, C| or none)"},
      {"X:1\nL:x\nK:C\nC|\n", 2, 3, "no unit length 'x' (such as 1/8 or 1/4)"},
      {"X:1\nQ:fast\nK:C\nC|\n", 2, 3, "no tempo 'fast' (such as 1/4=120)"},
      {"X:1\nK:Q\nC|\n", 2, 3,
       "no key 'Q' (a tonic A to G and a mode, such as G, Dm, Ador)"},
      {"X:1\nK:D#\nC|\n", 2, 3, "no key signature has 9 sharps: 'D#'"},
      {"X:1\nK:C ^h\nC|\n", 2, 5, "no accidental '^h' (such as ^f, _b or =c)"},
      {"X:1\nP:A(B\nK:C\nC|\n", 2, 3,
       "no order of parts 'A(B' (part letters A to Z, such as AABB or (AB)2C)"},
      {"X:1\nT:t\nC D|\nK:C\n", 3, 1,
       "music before the K: line that ends the header: 'C D|'"},
      {"X:1\nT:t\n\nC D|\n", 1, 1, "the tune's header ends without a K: line"},
      {"X:1\nK:C\nC : D|\n", 3, 3, "a ':' that is no bar line: ':'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AbcTune tune;
    AbcError error;
    ASSERT_EQ(read_abc(c.text, {}, &tune, &error), AbcReader::Result::kRefused);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(AbcReader, TellsAbcByItsFirstField) {
  EXPECT_EQ(looks_like_abc("%abc-2.1\n\n% a comment\nX:1\n", false), true);
  EXPECT_EQ(looks_like_abc("free text\nX:1\n", false), false);
  EXPECT_EQ(looks_like_abc("C 1\nD 0.5\n", false), false);
  EXPECT_EQ(looks_like_abc("T:t\nX:1\n", false), false);
  EXPECT_EQ(looks_like_abc("% just a comm", false), std::nullopt);
  EXPECT_EQ(looks_like_abc("% just a comment", true), false);
}

}  // namespace
}  // namespace songentry
