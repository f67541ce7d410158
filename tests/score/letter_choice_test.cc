// The letters an importer chooses: A to G as the key alters them, the
// octave that gives most notes one of them, and free letters in their
// documented order for the rest.
#include "score/letter_choice.h"

#include <string>

#include <gtest/gtest.h>

namespace songentry {
namespace {

// Counts of the pitches named ("F#4 F#4 C5").
PitchCounts counts_of(const std::string& names) {
  PitchCounts counts{};
  size_t at = 0;
  while (at < names.size()) {
    const size_t end = std::min(names.find(' ', at), names.size());
    int pitch = 0;
    EXPECT_TRUE(parse_pitch(names.substr(at, end - at), &pitch))
        << names.substr(at, end - at);
    ++counts[static_cast<size_t>(pitch)];
    at = end + 1;
  }
  return counts;
}

Key key(const char* name) {
  Key key;
  EXPECT_TRUE(parse_key(name, &key)) << name;
  return key;
}

TEST(LetterChoice, LettersFollowTheKeysSignature) {
  struct Case {
    const char* key;
    int octave;
    const char* letters;  // A B C D E F G a b c d e f g
    const char* pitches;  // as pitch_name shows them
  } cases[] = {
      {"C", 4, "CFGc", "C4 F4 G4 C5"}, {"G", 4, "FGf", "F#4 G4 F#5"},
      {"Em", 4, "Ff", "F#4 F#5"},      {"D", 5, "CFc", "C#5 F#5 C#6"},
      {"F", 4, "Bb", "A#4 A#5"},       {"Eb", 3, "ABE", "G#3 A#3 D#3"},
      {"C#", 7, "Bb", "C8 C9"},     // B#7 is C8
      {"Cb", -1, "C", "no pitch"},  // Cb-1 below it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const LetterMeanings letters = key_letter_meanings(c.octave, key(c.key));
    std::string shown;
    for (const char* letter = c.letters; *letter != 0; ++letter) {
      if (!shown.empty()) shown += ' ';
      const int pitch = letters.of(*letter);
      shown += pitch >= 0 ? pitch_name(pitch) : "no pitch";
    }
    EXPECT_EQ(shown, c.pitches);
    EXPECT_EQ(letters.of('X'), kNoMeaning);
    EXPECT_EQ(letters.of('z'), kNoMeaning);
  }
}

TEST(LetterChoice, TheOctaveGivesMostNotesALetter) {
  struct Case {
    const char* notes;
    const char* key;
    int octave;
  } cases[] = {
      {"C4 D4 E4 C5", "C", 4},     // all in 4 and 5
      {"C5 D5 E5 C6 D6", "C", 5},  // all in 5 and 6
      {"C3 D3 E3 C4", "C", 3},     // 3 and 4, not 4 and 5
      {"A4 B4", "C", 4},           // 3 and 4 tie: the nearer to 4
      {"A2 B2 C3", "C", 2},        // 2 and 3
      {"F#4 F#4 G4 C5", "G", 4},   // F is F#4 in G
      {"", "C", 4},                // no note: the default
      {"C8 D8 G9", "C", 7},        // as high as an octave goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    const PitchCounts counts =
        std::string(c.notes).empty() ? PitchCounts{} : counts_of(c.notes);
    EXPECT_EQ(best_octave(counts, key(c.key)), c.octave);
  }
}

TEST(LetterChoice, FreeLettersMostPlayedFirstInTheirOrder) {
  struct Case {
    const char* needing;
    std::string taken;
    const char* maps;
    std::vector<int> left_over;
  } cases[] = {
      {"C#5", "z", "X=C#5", {}},
      {"G#4 C#5 C#5", "z", "X=C#5 Y=G#4", {}},
      {"G#4 C#5", "z", "X=G#4 Y=C#5", {}},  // as often: the lower first
      {"G#4 C#5 D#5", "zXW", "Y=G#4 V=C#5 U=D#5", {}},
      {"", "z", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needing);
    std::bitset<256> taken;
    for (char letter : c.taken) taken[static_cast<unsigned char>(letter)] = 1;
    const PitchCounts counts =
        std::string(c.needing).empty() ? PitchCounts{} : counts_of(c.needing);
    const LetterChoice choice = choose_free_letters(counts, taken);
    EXPECT_EQ(maps_text(choice.maps), c.maps);
    EXPECT_EQ(choice.left_over, c.left_over);
  }
}

// Every free letter is one a listing, a header line and a shell word show
// as it is, and none is A to G, a to g, the default rest or a blank; when
// they run out, the pitches left over are told, lowest first.
TEST(LetterChoice, FreeLettersAreSafeAndRunOut) {
  std::string seen;
  for (char letter : kFreeLetterOrder) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(letter))) << letter;
    EXPECT_EQ(std::string("ABCDEFGabcdefgz").find(letter), std::string::npos)
        << letter;
    EXPECT_EQ(seen.find(letter), std::string::npos) << "twice: " << letter;
    seen += letter;
  }
  PitchCounts all{};
  all.fill(1);
  const LetterChoice choice = choose_free_letters(all, std::bitset<256>());
  ASSERT_EQ(choice.maps.size(), kFreeLetterOrder.size());
  EXPECT_EQ(maps_text({choice.maps.front()}), "X=C-1");
  ASSERT_EQ(choice.left_over.size(), all.size() - kFreeLetterOrder.size());
  EXPECT_EQ(choice.left_over.front(),
            static_cast<int>(kFreeLetterOrder.size()));
  EXPECT_EQ(choice.left_over.back(), kMaxPitch);
}

}  // namespace
}  // namespace songentry
