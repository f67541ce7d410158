#include "score/tune_passes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace songentry {
namespace {

struct Pass {
  bool read = false;
  std::string err;
  std::vector<TuneNote> notes;
};

Pass second_pass(TunePasses& passes) {
  Pass pass;
  pass.read = passes.for_each_note(
      [&pass](const TuneNote& note, std::string* /*err*/) {
        pass.notes.push_back(note);
        return true;
      },
      &pass.err);
  return pass;
}

bool same(const std::vector<TuneNote>& a, const std::vector<TuneNote>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end ||
        a[i].pitch != b[i].pitch || a[i].letter != b[i].letter) {
      return false;
    }
  }
  return true;
}

// A file read twice and a stream held in memory give the same notes as a
// tune built whole, and only the stream's summary holds them.
TEST(TunePasses, FileReadAgainAndStreamHeldGiveTheSameNotes) {
  const std::string song =
      stored_records({{'C', 0.5F}, {'X', 1.0F}, {'D', 0.0F}, {'e', 2.5F}});
  TuneMeaning meaning;
  TuneBuilder whole(meaning);
  for (const Note& note :
       std::vector<Note>{{'C', 0.5F}, {'X', 1.0F}, {'D', 0.0F}, {'e', 2.5F}}) {
    std::string err;
    ASSERT_TRUE(whole.add(note, &err));
  }
  for (const bool rewindable : {true, false}) {
    SCOPED_TRACE(rewindable ? "file" : "stream");
    FakeInputFile file(song, /*chunk=*/3);
    file.rewindable = rewindable;
    TunePasses passes(file, meaning, "song.dat");
    ASSERT_EQ(passes.scan(), TunePasses::Scan::kWhole) << passes.error();
    EXPECT_EQ(passes.summary().note_count, 3u);
    EXPECT_EQ(passes.summary().bad_delays, 1u);
    EXPECT_EQ(passes.summary().end, 4.0);
    EXPECT_EQ(passes.summary().pitch_counts[60], 1u);
    EXPECT_EQ(passes.summary().pitch_counts[76], 1u);
    EXPECT_EQ(passes.summary().notes.empty(), rewindable);
    for (int again = 0; again < 2; ++again) {
      const Pass pass = second_pass(passes);
      EXPECT_TRUE(pass.read) << pass.err;
      EXPECT_TRUE(same(pass.notes, whole.tune().notes));
    }
  }
}

// Damage ends every pass where it ended the first; a refusal is told by
// the first pass, before anything is written.
TEST(TunePasses, DamageAndRefusalAreTheFirstPasssToTell) {
  FakeInputFile torn(stored_records({{'C', 1.0F}, {'D', 1.0F}}) + "E\x01");
  TunePasses damaged(torn, TuneMeaning{}, "song.dat");
  ASSERT_EQ(damaged.scan(), TunePasses::Scan::kDamaged);
  EXPECT_EQ(damaged.error().rfind("byte offset 10: ", 0), 0u)
      << damaged.error();
  const Pass pass = second_pass(damaged);
  EXPECT_TRUE(pass.read) << pass.err;
  EXPECT_EQ(pass.notes.size(), 2u);

  TuneMeaning strict;
  strict.unknown = UnknownLetters::kError;
  FakeInputFile unknown(stored_records({{'C', 1.0F}, {'X', 1.0F}}));
  TunePasses refused(unknown, strict, "song.dat");
  EXPECT_EQ(refused.scan(), TunePasses::Scan::kRefused);
  EXPECT_EQ(refused.error(),
            "note 2 has the letter 'X', which has no pitch (see --map and "
            "--unknown)");
}

// A later pass that does not find the first pass's notes, or cannot read,
// says so, and a visit's own failure stops the pass with its message.
TEST(TunePasses, LaterPassFailuresAreReported) {
  const std::string song = stored_records({{'C', 1.0F}, {'D', 1.0F}});
  {
    FakeInputFile file(song);
    TunePasses passes(file, TuneMeaning{}, "song.dat");
    ASSERT_EQ(passes.scan(), TunePasses::Scan::kWhole);
    file.fail_after = 5;
    const Pass pass = second_pass(passes);
    EXPECT_FALSE(pass.read);
    EXPECT_EQ(pass.err, "cannot read song.dat: Input/output error");
  }
  {
    FakeInputFile file(song);
    TunePasses passes(file, TuneMeaning{}, "song.dat");
    ASSERT_EQ(passes.scan(), TunePasses::Scan::kWhole);
    file.set_content(stored_records({{'C', 1.0F}}));
    const Pass pass = second_pass(passes);
    EXPECT_FALSE(pass.read);
    EXPECT_EQ(pass.err, "song.dat changed while it was read");
  }
  {
    FakeInputFile file(song);
    TunePasses passes(file, TuneMeaning{}, "song.dat");
    ASSERT_EQ(passes.scan(), TunePasses::Scan::kWhole);
    int visits = 0;
    std::string err;
    EXPECT_FALSE(passes.for_each_note(
        [&visits](const TuneNote& /*note*/, std::string* why) {
          ++visits;
          *why = "cannot write out.mid: No space left on device";
          return false;
        },
        &err));
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(err, "cannot write out.mid: No space left on device");
  }
}

}  // namespace
}  // namespace songentry
