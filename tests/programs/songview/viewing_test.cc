#include "programs/songview/viewing.h"

#include <string>

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/tune_fixture.h"

namespace songentry {
namespace {

ViewOptions options_for(const std::string& path) {
  ViewOptions options;
  options.song_path = path;
  return options;
}

TEST(Viewing, CountAndLength) {
  const struct {
    uint64_t notes;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 0, "0 notes, 0:00"},
      {1, 0.5, "1 note, 0:00"},
      {2, 1.999, "2 notes, 0:01"},
      {7, 59.5, "7 notes, 0:59"},
      {90, 61, "90 notes, 1:01"},
      {3, 3600 + 65, "3 notes, 1:01:05"},
      {4, -1, "4 notes, 0:00"},
      {5, 600, "5 notes, 10:00"},
      {6, 3 * 0.1 * 10, "6 notes, 0:03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_and_length(c.notes, c.seconds), c.text);
  }
}

// The view holds what songexport writes: its ABC and its roll, with the
// title taken from the file's name.
TEST(Viewing, ShowsTheTuneAsSongexportWritesIt) {
  FakeInputFile file(song_records({{'C', 0.5F}, {'E', 0.5F}, {'G', 1}}));
  const SongView view = view_song(file, options_for("tunes/grace.dat"));
  EXPECT_EQ(view.title, "grace");
  EXPECT_EQ(view.notes, 3U);
  EXPECT_DOUBLE_EQ(view.seconds, 2);
  EXPECT_EQ(view.problem, "");
  EXPECT_FALSE(view.damaged);
  EXPECT_NE(view.abc.find("T:grace\n"), std::string::npos) << view.abc;
  EXPECT_NE(view.abc.find("C/2E/2 G"), std::string::npos) << view.abc;
  EXPECT_EQ(view.svg.rfind("<?xml", 0), 0U);
  EXPECT_NE(view.svg.find("</svg>"), std::string::npos);
}

TEST(Viewing, DamageShowsTheNotesBeforeItAndItsOffset) {
  FakeInputFile file(song_records({{'C', 1}, {'D', 1}}) + "E\x01");
  const SongView view = view_song(file, options_for("SONG1.DAT"));
  EXPECT_EQ(view.notes, 2U);
  EXPECT_TRUE(view.damaged);
  EXPECT_EQ(view.problem.rfind("SONG1.DAT: byte offset 10: ", 0), 0U)
      << view.problem;
  EXPECT_NE(view.abc.find("C D"), std::string::npos) << view.abc;
}

TEST(Viewing, AFileThatCannotBeReadShowsWhyAndNoNotes) {
  FakeInputFile file(song_records({{'C', 1}}));
  file.fail_after = 0;
  const SongView view = view_song(file, options_for("song.dat"));
  EXPECT_EQ(view.notes, 0U);
  EXPECT_FALSE(view.damaged);
  EXPECT_EQ(view.problem, "cannot read song.dat: Input/output error");
  EXPECT_EQ(view.abc, "");

  const SongView missing = unreadable_view(
      options_for("SONG1.DAT"), "cannot open SONG1.DAT: No such file");
  EXPECT_EQ(missing.title, "SONG1");
  EXPECT_EQ(missing.problem, "cannot open SONG1.DAT: No such file");
}

// One line of JSON whatever the text holds, and no closing tag in it.
TEST(Viewing, JsonIsOneLineAndEscaped) {
  SongView view;
  view.title = "Say \"hi\"\\ \xc3\xa9";
  view.notes = 1;
  view.seconds = 1;
  view.abc = "X:1\nT:x\n";
  view.svg = "<svg>\t</svg>";
  view.notices = {"one", "two"};
  view.problem = "bad\x01";
  view.damaged = true;
  EXPECT_EQ(view_json(view),
            "{\"title\":\"Say \\\"hi\\\"\\\\ \xc3\xa9\",\"notes\":1,"
            "\"summary\":\"1 note, 0:01\",\"abc\":\"X:1\\nT:x\\n\","
            "\"svg\":\"\\u003csvg\\u003e\\u0009\\u003c/svg\\u003e\","
            "\"notices\":[\"one\",\"two\"],\"problem\":\"bad\\u0001\","
            "\"damaged\":true}");
}

TEST(Viewing, TheRecordingIsAWavFile) {
  FakeInputFile file(song_records({{'A', 0.25F}}));
  std::string wav;
  std::string err;
  ASSERT_TRUE(render_wav(file, options_for("SONG1.DAT"), &wav, &err)) << err;
  ASSERT_GT(wav.size(), 44U);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
}

}  // namespace
}  // namespace songentry
