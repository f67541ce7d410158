// ABC tunes as song notes and their header: letters that follow the key,
// free letters for the other pitches, rests, and what goes into the header.
#include "abc/abc_melody.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace songentry {
namespace {

struct Case {
  const char* name;
  const char* abc;
  const char* header;  // "name value" lines
  const char* notes;   // as songlist shows them
  std::vector<std::string> notices;
};

const Case kCases[] = {
    {"a key's sharps are its letters",
     "X:1\nT:Scale in G\nM:4/4\nL:1/8\nK:G\nG A B c d e f g |]\n",
     "title Scale in G\nmeter 4/4\ntempo 120\nkey G\nletters key\n",
     "G 0.5\nA 0.5\nB 0.5\nc 0.5\nd 0.5\ne 0.5\nf 0.5\ng 0.5\n",
     {}},
    {"the octave that gives most notes a letter, free letters for the rest",
     "X:1\nM:3/4\nL:1/4\nQ:1/4=90\nK:C\n^c c' ^c | C, c' c |]\n",
     "meter 3/4\ntempo 90\nkey C\nletters key\noctave 5\nmap X=C#5\n"
     "map Y=C3\n",
     "X 1\nc 1\nX 1\nY 1\nc 1\nC 1\n",
     {}},
    {"rests together are one note, unseen rests at the end none",
     "X:1\nM:4/4\nL:1/4\nK:C\nC z z2 | Z | D x x2 |]\n",
     "meter 4/4\ntempo 120\nkey C\nletters key\nmap z=rest\n",
     "C 1\nz 7\nD 1\n",
     {}},
    {"a pickup, common time, a tempo of dotted quarters",
     "X:1\nM:C\nL:1/8\nQ:3/8=60\nK:Dm\nA | d2 e2 f2 g2 |]\n",
     "meter 4/4\npickup 0.5\ntempo 90\nkey Dm\nletters key\n",
     "A 0.5\nd 1\ne 1\nf 1\ng 1\n",
     {}},
    {"a mode as the key of its signature",
     "X:1\nM:6/8\nK:Ador\nA3 ^G3 |]\n",
     "meter 6/8\ntempo 120\nkey Em\nletters key\nmap X=G#4\n",
     "A 1.5\nX 1.5\n",
     {"A dorian is written as Em, the key of its signature"}},
    {"no meter, a triplet's thirds",
     "X:1\nM:none\nL:1/4\nK:F\n(3FGA B |]\n",
     "tempo 120\nkey F\nletters key\n",
     "F 0.6666667\nG 0.6666667\nA 0.6666667\nB 1\n",
     {}},
    {"in a key of flats, a map's pitch is named with a flat",
     "X:1\nM:3/4\nL:1/4\nK:Bb\nB _g =e |]\n",
     "meter 3/4\ntempo 120\nkey Bb\nletters key\nmap X=E5\nmap Y=Gb5\n",
     "B 1\nY 1\nX 1\n",
     {}},
    {"a meter no score takes",
     "X:1\nM:7/3\nL:1/4\nK:C\nC |]\n",
     "tempo 120\nkey C\nletters key\n",
     "C 1\n",
     {"the meter 7/3 is not one a score takes; it is left out"}},
};

TEST(AbcMelody, SongAndHeader) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AbcTune tune;
    AbcError error;
    ASSERT_EQ(read_abc(c.abc, {}, &tune, &error), AbcReader::Result::kTune)
        << error.message;
    AbcSong song;
    std::string err;
    ASSERT_TRUE(song_of_abc(tune, &song, &err)) << err;
    std::string header;
    for (const auto& [name, value] : song.header)
      header += name + " " + value + "\n";
    EXPECT_EQ(header, c.header);
    std::string notes;
    for (const Note& note : song.notes) note.shownote(&notes);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(song.notices, c.notices);
  }
}

TEST(AbcMelody, MorePitchesThanFreeLetters) {
  // Every semitone of octaves 1 to 3 and 6 to 8: 72 pitches, of which the
  // letters of one octave take 14 at most.
  std::string abc = "X:1\nL:1/4\nK:C\n";
  for (const char* marks : {",", ",,", ",,,", "'", "''", "'''"}) {
    for (const char* note :
         {"C", "^C", "D", "^D", "E", "F", "^F", "G", "^G", "A", "^A", "B"}) {
      std::string name = note;
      if (marks[0] == '\'') name.back() = static_cast<char>(name.back() + 32);
      abc += name + marks + " | ";
    }
  }
  abc += "\n";
  AbcTune tune;
  AbcError error;
  ASSERT_EQ(read_abc(abc, {}, &tune, &error), AbcReader::Result::kTune)
      << error.message;
  AbcSong song;
  std::string err;
  EXPECT_FALSE(song_of_abc(tune, &song, &err));
  EXPECT_EQ(err,
            "the tune sounds 58 pitches outside the key's letters, more than "
            "there are free letters (47)");
}

}  // namespace
}  // namespace songentry
