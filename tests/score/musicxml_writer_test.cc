#include "score/musicxml_writer.h"

#include <string>

#include <gtest/gtest.h>

#include "support/tune_fixture.h"

namespace songentry {
namespace {

std::string score_text(const Song& song, const ScoreOptions& options,
                       TuneMeaning meaning = {}) {
  meaning.letters.set('z', kRest);
  meaning.letters.set('X', 66);  // F#4
  const Tune tune = make_tune(song, meaning);
  std::string text;
  MusicXmlWriter writer(make_score(options, meaning, tune, "SONG1"), &text);
  // Streamed as songexport writes it.
  std::string score;
  std::string err;
  EXPECT_TRUE(writer.write(feed_of(tune), string_sink(&score), &err)) << err;
  return score;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(MusicXml, ScoreAttributesAndMeasures) {
  ScoreOptions waltz;
  waltz.title = "A & B";
  waltz.meter = {3, 4};
  waltz.pickup = 1;
  waltz.key = Key{2, false};
  const std::string text = score_text(
      {{'A', 1}, {'X', 3.5F}, {'D', 0.5F}, {'z', 9}, {'E', 1}}, waltz);
  EXPECT_NE(text.find("<work-title>A &amp; B</work-title>"), std::string::npos);
  EXPECT_NE(text.find("<measure number=\"0\" implicit=\"yes\">"),
            std::string::npos);
  EXPECT_NE(text.find("<divisions>96</divisions>"), std::string::npos);
  EXPECT_NE(text.find("<fifths>2</fifths>"), std::string::npos);
  EXPECT_NE(text.find("<beats>3</beats>"), std::string::npos);
  EXPECT_NE(text.find("<sign>G</sign>"), std::string::npos);
  EXPECT_NE(text.find("<per-minute>60</per-minute>"), std::string::npos);
  EXPECT_NE(text.find("<sound tempo=\"60\"/>"), std::string::npos);
  // Measures 0 to 5: the pickup, F# tied over, two bars of rest as one
  // multi-measure rest, the last filled by an unprinted rest.
  EXPECT_EQ(count(text, "<measure "), 6u);
  EXPECT_NE(text.find("<multiple-rest>2</multiple-rest>"), std::string::npos);
  EXPECT_EQ(count(text, "<rest measure=\"yes\"/>"), 2u);
  EXPECT_EQ(count(text, "<tie type=\"start\"/>"), 1u);
  EXPECT_EQ(count(text, "<tied type=\"stop\"/>"), 1u);
  EXPECT_NE(text.find("<step>F</step><alter>1</alter>"), std::string::npos);
  EXPECT_EQ(count(text, "<accidental>"), 0u);  // F# is the key's
  EXPECT_EQ(count(text, "<note print-object=\"no\">"), 1u);
  EXPECT_NE(text.find("<bar-style>light-heavy</bar-style>"), std::string::npos);
}

TEST(MusicXml, TripletsDotsAndTheBassClef) {
  TuneMeaning low;
  low.letters = LetterMeanings(2);
  const std::string text = score_text({{'C', 1.0F / 3},
                                       {'D', 1.0F / 3},
                                       {'E', 1.0F / 3},
                                       {'F', 1},
                                       {'G', 1.5F},
                                       {'A', 0.5F}},
                                      {}, low);
  EXPECT_NE(text.find("<sign>F</sign>\n          <line>4</line>"),
            std::string::npos);
  EXPECT_EQ(count(text, "<actual-notes>3</actual-notes>"), 3u);
  EXPECT_EQ(count(text, "<duration>32</duration>"), 3u);
  EXPECT_NE(text.find("<tuplet type=\"start\" bracket=\"yes\"/>"),
            std::string::npos);
  EXPECT_NE(text.find("<tuplet type=\"stop\"/>"), std::string::npos);
  EXPECT_NE(text.find("<duration>144</duration>\n        <voice>1</voice>\n"
                      "        <type>quarter</type>\n        <dot/>"),
            std::string::npos);
}

// The first-level beam of each note, in order: b(egin), c(ontinue),
// e(nd), or - for none.
std::string first_beams(const std::string& text) {
  std::string beams;
  const std::string note = "<note>";
  const std::string beam = "<beam number=\"1\">";
  for (size_t at = text.find(note); at != std::string::npos;
       at = text.find(note, at + 1)) {
    const size_t end = text.find("</note>", at);
    const size_t found = text.find(beam, at);
    beams.push_back(found < end ? text[found + beam.size()] : '-');
  }
  return beams;
}

TEST(MusicXml, BeamsFollowTheBeatsOfTheMeter) {
  struct Case {
    const char* what;
    Meter meter;
    double pickup;
    Song song;
    const char* beams;
  };
  const Song six_eighths = {{'C', 0.5F}, {'D', 0.5F}, {'E', 0.5F},
                            {'F', 0.5F}, {'G', 0.5F}, {'A', 0.5F}};
  const Song seven_eighths = {{'C', 0.5F}, {'D', 0.5F}, {'E', 0.5F},
                              {'F', 0.5F}, {'G', 0.5F}, {'A', 0.5F},
                              {'B', 0.5F}};
  const Case cases[] = {
      {"6/8 by the dotted quarter", {6, 8}, 0, six_eighths, "bcebce"},
      {"3/4 by the quarter", {3, 4}, 0, six_eighths, "bebebe"},
      {"7/8 as 2+2+3", {7, 8}, 0, seven_eighths, "bebebce"},
      {"a 6/8 pickup of one eighth ends its bar's last group",
       {6, 8},
       0.5,
       {{'C', 0.5F}, {'D', 0.5F}, {'E', 0.5F}, {'F', 0.5F}},
       "-bce"},
  };
  for (const Case& c : cases) {
    ScoreOptions options;
    options.meter = c.meter;
    options.pickup = c.pickup;
    EXPECT_EQ(first_beams(score_text(c.song, options)), c.beams) << c.what;
  }
}

}  // namespace
}  // namespace songentry
