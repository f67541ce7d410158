// songexport's MIDI files as mido reads them back: the division, the
// tempo, every note's pitch, start and end, and the end of the track.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_fixture.h"

namespace songentry {
namespace {

// The notes the tune should sound, in the reader's "note ..." lines, at
// `ticks` per beat.
std::vector<std::string> expected_midi_notes(const Tune& tune, int ticks) {
  std::vector<std::string> notes;
  for (const TuneNote& note : tune.notes) {
    if (note.pitch == kRest) continue;
    notes.push_back("note " + std::to_string(note.pitch) + " " +
                    std::to_string(std::llround(note.start * ticks)) + " " +
                    std::to_string(std::llround(note.end * ticks)) + " 1 96");
  }
  return notes;
}

TEST(SongexportMidi, MidoReadsBackEveryPitchStartAndEnd) {
  if (!system_python_has("mido")) {
    GTEST_SKIP() << kSystemPython << " with mido (Debian's python3-mido) "
                 << "is not installed; tools/install-deps.sh installs it";
  }
  struct Case {
    std::vector<std::string> args;
    Song song;
    TuneMeaning meaning;
  };
  TuneMeaning milliseconds = tune_meaning(150);
  milliseconds.unit = DelayUnit::kMilliseconds;
  const Case cases[] = {
      {{"--map", "#=F#4"}, kTune, tune_meaning()},
      {{"--map", "#=66", "--tempo", "90"}, kTune, tune_meaning(90)},
      {{"--map=#=Gb4", "--unit", "ms", "--tempo", "150"},
       {{'C', 500}, {'#', 1000.0F / 3}, {'z', 250}, {'c', 333}},
       milliseconds},
      // A rest longer than one delta holds (0x0FFFFFFF ticks).
      {{"--map", "#=F#4"}, {{'C', 1}, {'z', 300000}, {'#', 1}}, tune_meaning()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    TempDir dir;
    write_song(dir, c.song);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "tune.mid"});
    RunResult r = songexport(dir, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    RunResult read =
        run_tool(kSystemPython,
                 {kReaders + "/midi_notes.py", dir.file("tune.mid")}, dir);
    ASSERT_EQ(read.exit_status, 0) << read.err;
    const std::vector<std::string> lines = lines_of(read.out);
    const Tune tune = make_tune(c.song, c.meaning);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "header 0 1 960");
    EXPECT_EQ(only(lines, "tempo"),
              std::vector<std::string>{
                  "tempo " +
                  std::to_string(std::lround(60e6 / c.meaning.tempo)) + " 0"});
    EXPECT_EQ(only(lines, "note"), expected_midi_notes(tune, 960));
    EXPECT_EQ(lines.back(),
              "end " + std::to_string(std::llround(tune.end * 960)));
  }
}

}  // namespace
}  // namespace songentry
