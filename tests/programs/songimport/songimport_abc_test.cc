// songimport of ABC tunes as its users meet it: one tune of a file, a
// collection and the choice of a tune in it, ABC told from its first line
// or by --abc on standard input, refusals that write nothing, and a
// collection of ten thousand tunes read in small memory.
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kSonglist = SONGLIST_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;

std::string listed(const TempDir& dir) {
  RunResult r = run_in(dir, kSonglist, {});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// Three tunes I play, written down as I play them.
constexpr const char* kCollection =
    "%abc-2.1\n"
    "% tunes for the Tuesday session\n"
    "\n"
    "X:1\n"
    "T:Soldier's Joy\n"
    "M:2/4\n"
    "L:1/8\n"
    "K:D\n"
    "dc | d2 A2 | F2 D2 |]\n"
    "\n"
    "X:2\n"
    "T:Drowsy Maggie\n"
    "M:4/4\n"
    "L:1/8\n"
    "K:Edor\n"
    "E2 BE dEBE |]\n"
    "\n"
    "X:5\n"
    "T:The Kesh\n"
    "M:6/8\n"
    "L:1/8\n"
    "K:G\n"
    "G3 GAB | A3 ABd |]\n";

TEST(SongimportAbc, ATuneOfACollectionChosenByNumberOrTitle) {
  struct Case {
    std::vector<std::string> args;
    const char* notes;
    const char* err;
  };
  const Case cases[] = {
      {{"--tune", "1", "c.abc"}, "d 0.5\nc 0.5\nd 1\nA 1\nF 1\nD 1\n", ""},
      {{"--tune=2", "c.abc"},
       "E 1\nB 0.5\nE 0.5\nd 0.5\nE 0.5\nB 0.5\nE 0.5\n",
       "songimport: c.abc: E dorian is written as Bm, the key of its "
       "signature\n"},
      {{"--tune", "the KESH", "c.abc"},
       "G 1.5\nG 0.5\nA 0.5\nB 0.5\nA 1.5\nA 0.5\nB 0.5\nd 0.5\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    TempDir dir;
    write_file(dir.file("c.abc"), kCollection);
    RunResult r = run_in(dir, kSongimport, c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listed(dir), c.notes);
  }
}

TEST(SongimportAbc, ACollectionWithoutTuneIsRefusedWithItsTunes) {
  TempDir dir;
  write_file(dir.file("c.abc"), kCollection);
  RunResult r = run_in(dir, kSongimport, {"c.abc"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "songimport: c.abc holds 3 tunes; --tune N or --tune TITLE "
            "chooses one: X:1 Soldier's Joy, X:2 Drowsy Maggie, X:5 The "
            "Kesh\n");
  r = run_in(dir, kSongimport, {"--tune", "3", "c.abc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songimport: c.abc holds no tune X:3; its 3 tunes are: X:1 "
            "Soldier's Joy, X:2 Drowsy Maggie, X:5 The Kesh\n");
  r = run_in(dir, kSongimport, {"--tune", "Kesh", "c.abc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songimport: c.abc holds no tune titled 'Kesh'; its 3 tunes "
            "are: X:1 Soldier's Joy, X:2 Drowsy Maggie, X:5 The Kesh\n");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"c.abc"});
}

TEST(SongimportAbc, AbcIsToldByItsFirstLineOrByTheOption) {
  const std::string tune = "X:1\nT:Scale\nK:C\nC D E F | G4 |]\n";
  const char* notes = "C 0.5\nD 0.5\nE 0.5\nF 0.5\nG 2\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {{}, tune},
      {{"-"}, "% a comment first\n\n" + tune},
      {{"--abc"}, "A file header\nL:1/8\n\n" + tune},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    RunResult r = run_in(dir, kSongimport, c.args, c.input);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(listed(dir), notes);
  }
  // Without --abc, a file that does not start with X: is a song's text.
  TempDir dir;
  RunResult r = run_in(dir, kSongimport, {}, "A file header\n\n" + tune);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("standard input:1:"), std::string::npos) << r.err;
  r = run_in(dir, kSongimport, {"--tune", "1"}, "C 1\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "songimport: --tune is for an ABC input, and standard input is "
            "not ABC (see 'songimport --help')\n");
  r = run_in(dir, kSongimport, {"--abc", "--midi"}, "");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

TEST(SongimportAbc, WhatIsNotAbcIsRefusedWholeAtItsPlace) {
  struct Case {
    const char* text;
    const char* err;
  };
  const Case cases[] = {
      {"X:1\nT:t\nK:C\nC D E F | G ? A |]\n",
       "songimport: t.abc:4:13: no note, rest or bar line: '?'; nothing was "
       "imported\n"},
      {"X:1\nT:t\nK:H\nC|]\n",
       "songimport: t.abc:3:3: no key 'H' (a tonic A to G and a mode, such "
       "as G, Dm, Ador); nothing was imported\n"},
      {"X:1\nT:t\nM:4/4\nC D|\nK:C\n",
       "songimport: t.abc:4:1: music before the K: line that ends the "
       "header: 'C D|'; nothing was imported\n"},
      {"X:1\nK:C\nC [D E |]\n",
       "songimport: t.abc:3:8: no note of a chord: '|'; nothing was "
       "imported\n"},
      {"% only a comment\nX:1\nK:C\n\"G C D|]\n",
       "songimport: t.abc:4:1: a chord symbol or annotation '\"G C D|]' "
       "with no closing '\"' on its line; nothing was imported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    write_file(dir.file("t.abc"), c.text);
    RunResult r = run_in(dir, kSongimport, {"t.abc"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"t.abc"});
  }
  TempDir dir;
  RunResult r = run_in(dir, kSongimport, {"--abc"}, "no tune here\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songimport: standard input holds no ABC tune (a tune starts "
            "with a line X:N)\n");
}

// Tunes of my own, each with what a score must carry back: a pickup,
// triplets, notes tied over bar lines, accidentals outside the key (free
// letters), rests over bar lines and bars of rest, compound time, a minor
// key and a flat one, a mode.
constexpr const char* kRoundTrips[] = {
    "X:1\nT:Rights of Way\nM:4/4\nL:1/8\nQ:1/4=96\nK:Em\n"
    "GA | B2 ^c2 d>c BA | (3Bcd e2 z2 dB | c'2 ^G2 A4- | A8 | Z2 | E8 |]\n",
    "X:2\nT:A Jig for Nell\nM:6/8\nL:1/8\nQ:3/8=110\nK:D\n"
    "A | dfa afd | c2e- eAc | d3 z2 A | B=cB AGF | ^G3- G2 z |]\n",
    "X:3\nT:Waltz in Bb at 80\\% \\\\ slow\nM:3/4\nL:1/4\nK:Bb\n"
    "F | B d f | _g2 =e | f3 | z3 | z B/2c/2 d/2e/2 | f2 z |]\n",
    "X:4\nT:Dorian Air\nM:2/4\nL:1/16\nK:Ador\n"
    "A2B2 c2d2 | e4 ^f4 | g2a2 (3g2f2e2 | a8 |]\n",
};

// songexport's ABC of an imported tune imports to the same song file and
// the same header, byte for byte.
TEST(SongimportAbc, SongexportsAbcComesBackTheSame) {
  for (const char* tune : kRoundTrips) {
    SCOPED_TRACE(tune);
    TempDir dir;
    write_file(dir.file("t.abc"), tune);
    RunResult r = run_in(dir, kSongimport, {"t.abc"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::optional<std::string> song = read_file(dir.file("SONG1.DAT"));
    const std::optional<std::string> header =
        read_file(dir.file("SONG1.DAT.tune"));
    ASSERT_TRUE(header) << "no header";
    RunResult exported =
        run_in(dir, kSongexport, {"-t", "abc", "-o", "back.abc"});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    RunResult back = run_in(dir, kSongimport, {"--replace", "back.abc"});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(read_file(dir.file("SONG1.DAT")), song)
        << *read_file(dir.file("back.abc"));
    EXPECT_EQ(read_file(dir.file("SONG1.DAT.tune")), header)
        << *read_file(dir.file("back.abc"));
  }
}

// The tune's header goes beside the song file; a score option given wins
// over its line; --key would change what the letters mean, and --append
// keeps the song's own header.
TEST(SongimportAbc, TheHeaderAndTheOptionsGiven) {
  const std::string tune =
      "X:1\nT:Planxty Nell\nM:3/4\nL:1/8\nQ:1/4=80\nK:G\nD2 | G4 F2 |]\n";
  TempDir dir;
  write_file(dir.file("t.abc"), tune);
  RunResult r =
      run_in(dir, kSongimport,
             {"--title", "Nell's Planxty", "--instrument", "74", "t.abc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("SONG1.DAT.tune")),
            "title Nell's Planxty\ninstrument 74\nmeter 3/4\npickup 1\n"
            "tempo 80\nkey G\nletters key\n");
  EXPECT_EQ(listed(dir), "D 1\nG 2\nF 1\n");
  r = run_in(dir, kSongimport, {"--replace", "--key", "D", "t.abc"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "songimport: --key is for a MIDI or text input; an ABC tune's "
            "key is its K: line, which its letters follow\n");
  r = run_in(dir, kSongimport, {"--append", "t.abc"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err,
            "songimport: t.abc: the tune's header (its key, meter and "
            "letters) is not written with --append; the song's own stays\n");
  EXPECT_EQ(listed(dir), "D 1\nG 2\nF 1\nD 1\nG 2\nF 1\n");
}

// Ten thousand tunes of about two and a half kilobytes each: the last one
// is read in the memory that a file of its one tune takes.
TEST(SongimportAbc, ACollectionIsReadInSmallMemory) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory";
  }
  std::string tune_body;
  for (int line = 0; line < 40; ++line) {
    tune_body +=
        "|: \"G\"G2 BG dGBG |1 \"D\"A2 FA dAFA :|2 !trill!g2 {a}fg e2 |\n";
  }
  TempDir dir;
  {
    // Written a tune at a time, so that this process stays small: a
    // child's peak counts the parent's pages until it runs the program.
    std::ofstream reels(dir.file("reels.abc"), std::ios::binary);
    for (int n = 1; n <= 10000; ++n) {
      reels << "X:" << n << "\nT:Reel number " << n << "\nM:4/4\nL:1/8\nK:G\n"
            << tune_body << "\n";
    }
  }
  ASSERT_GT(stat_of(dir.file("reels.abc")).st_size, 20L << 20);
  write_file(dir.file("first.abc"),
             "X:1\nT:Reel number 1\nM:4/4\nL:1/8\nK:G\n" + tune_body);
  RunResult r =
      run_in(dir, kSongimport, {"--tune", "Reel number 10000", "reels.abc"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  RunResult small = run_in(dir, kSongimport, {"--replace", "first.abc"});
  EXPECT_EQ(small.exit_status, 0) << small.err;
  EXPECT_EQ(read_file(dir.file("SONG1.DAT~")),
            read_file(dir.file("SONG1.DAT")));
  EXPECT_LT(r.max_rss_kib, small.max_rss_kib + 1024);
  std::cout << "peak memory: " << r.max_rss_kib << " KiB for the last of "
            << "10000 tunes, " << small.max_rss_kib << " KiB for one\n";
}

}  // namespace
}  // namespace songentry
