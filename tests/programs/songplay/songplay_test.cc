// songplay as its users meet it, without a sound card: ALSA's file plugin
// writes what would be heard into a WAV file (it needs no kernel module),
// the null device takes a long tune at the speed it is rendered, a device
// that does not exist, a pseudo-terminal for the status line and Ctrl-C.
#include <unistd.h>

#include <csignal>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/song_record.h"
#include "support/run_program.h"
#include "support/tune_fixture.h"

namespace songentry {
namespace {

const std::string kSongplay = SONGPLAY_BINARY;
const std::string kSongexport = SONGEXPORT_BINARY;
const std::string kReaders = READERS_DIR;
const char kSystemPython[] = "/usr/bin/python3";

void write_song(const TempDir& dir, const Song& song,
                const std::string& name = "SONG1.DAT") {
  write_file(dir.file(name), song_records(song));
}

// The WAV file's format line and samples, as Python's wave module reads
// them.
std::string decoded(const TempDir& dir, const std::string& name) {
  const RunResult read =
      run_in(dir, kSystemPython, {kReaders + "/wav_samples.py", name});
  EXPECT_EQ(read.exit_status, 0) << read.err;
  return read.out;
}

std::string file_device(const std::string& path) {
  return "file:'" + path + "',wav";
}

const Song kTune = {{'C', 0.5F},   {'z', 0.25F},  {'A', 0.75F},  {'a', 0.5F},
                    {'#', 0.625F}, {'C', 0.125F}, {'C', 0.125F}, {'z', 0.25F}};

// A tune of an hour: 3,600 notes of a second.
Song hour_long() {
  Song song;
  for (int i = 0; i < 3600; ++i) song.emplace_back("CDEFGAB"[i % 7], 1.0F);
  return song;
}

TEST(SongplayProgram, FilePluginHearsTheSamplesSongexportWrites) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  TempDir dir;
  write_song(dir, kTune);
  for (const char* voice : {"plucked", "sine"}) {
    SCOPED_TRACE(voice);
    RunResult played =
        run_in(dir, kSongplay,
               {"--map", "#=F#4", "--tempo", "90", "--voice", voice, "--device",
                file_device(dir.file("heard.wav"))});
    ASSERT_EQ(played.exit_status, 0) << played.err;
    EXPECT_EQ(played.out, "");  // not a terminal: silent
    EXPECT_EQ(played.err,
              "songplay: SONG1.DAT: the letter 'z' has no pitch; 2 notes "
              "taken as rests\n");
    RunResult exported = run_in(dir, kSongexport,
                                {"--map", "#=F#4", "--tempo", "90", "--voice",
                                 voice, "-o", "tune.wav"});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    const std::string heard = decoded(dir, "heard.wav");
    EXPECT_EQ(heard.substr(0, heard.find('\n')), "1 2 44100 91875");
    EXPECT_TRUE(heard == decoded(dir, "tune.wav"))
        << "songplay played other samples than songexport wrote";
  }
}

TEST(SongplayProgram, DeviceThatCannotBeOpenedIsNamedWithAlsasReason) {
  TempDir dir;
  write_song(dir, kTune);
  const struct {
    const char* device;
    const char* reason;
  } cases[] = {
      {"nosuch", "No such file or directory"},
      {"hw:97", "Invalid argument"},
      {"nosuch\n", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    RunResult r = run_in(dir, kSongplay, {"--device", c.device});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "");
    const std::string shown =
        std::string(c.device) == "nosuch\n" ? "nosuch\\x0A" : c.device;
    // What the tune leaves out comes first, as the song file is read
    // before the device is opened.
    EXPECT_EQ(r.err,
              "songplay: SONG1.DAT: the letter '#' has no pitch; 1 note taken "
              "as a rest\n"
              "songplay: SONG1.DAT: the letter 'z' has no pitch; 2 notes taken "
              "as rests\n"
              "songplay: cannot open the sound device '" +
                  shown + "': " + c.reason +
                  "; to hear the tune, write it to a file with "
                  "'songexport -o tune.wav' and play that\n");
  }
  // The song file's faults come first, as songexport tells them.
  RunResult r = run_in(dir, kSongplay, {"--device", "nosuch", "missing.dat"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_NE(r.err.find("songplay: cannot open missing.dat: "),
            std::string::npos)
      << r.err;
}

TEST(SongplayProgram, StatusLineAtATerminalIsRedrawnInPlaceAndCleared) {
  TempDir dir;
  write_song(dir, kTune);
  TerminalProgram terminal(kSongplay, dir.path(), std::chrono::seconds(60),
                           {"--map", "#=F#4", "--device", "null"});
  RunResult r = terminal.finish();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // The notice on standard error, the same terminal, comes before the line.
  const std::string notice =
      "songplay: SONG1.DAT: the letter 'z' has no pitch; 2 notes taken as "
      "rests\n";
  ASSERT_EQ(r.out.substr(0, notice.size()), notice);
  r.out.erase(0, notice.size());
  // Six notes sound; the two rests are shown, and not counted.
  for (const char* shown : {"\rnote 1 of 6  C (C4)  0:00 / 0:03\x1b[K",
                            "\rrest  z  0:00 / 0:03\x1b[K",
                            "\rnote 4 of 6  # (F#4)  0:02 / 0:03\x1b[K",
                            "\rnote 6 of 6  C (C4)  0:02 / 0:03\x1b[K",
                            "\rrest  z  0:03 / 0:03\x1b[K"}) {
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
  }
  // One line, redrawn: no line end, and cleared at the end.
  EXPECT_EQ(r.out.find('\n'), std::string::npos);
  ASSERT_GE(r.out.size(), 4u);
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\x1b[K");
}

// Ctrl-C, SIGTERM and SIGHUP in the middle of an hour-long tune end the run
// as the signal does, with the status line cleared.
TEST(SongplayProgram, StopSignalMidTuneEndsItAndLeavesTheLineClean) {
  TempDir dir;
  write_song(dir, hour_long());
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TerminalProgram terminal(kSongplay, dir.path(), std::chrono::seconds(60),
                             {"--device", "null"});
    ASSERT_TRUE(terminal.wait_for_screen([](std::string_view screen) {
      return screen.find("note 2 of 3600") != std::string_view::npos;
    })) << terminal.screen();
    terminal.kill(sig);
    RunResult r = terminal.finish();
    EXPECT_EQ(r.signal, sig) << "status " << r.exit_status;
    EXPECT_EQ(r.out.find("note 3600 of 3600"), std::string::npos)
        << "the tune played to its end";
    ASSERT_GE(r.out.size(), 4u);
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\x1b[K");
  }
}

// An hour's tune plays in the memory of a short one: the samples are
// rendered a block at a time and the notes read from the file again.
TEST(SongplayProgram, MemoryStaysFlatForAnHourLongTune) {
  TempDir dir;
  write_song(dir, {{'C', 1}, {'D', 1}});
  RunResult short_run = run_in(dir, kSongplay, {"--device", "null"});
  ASSERT_EQ(short_run.exit_status, 0) << short_run.err;
  write_song(dir, hour_long());
  RunOptions options = options_in(dir, {"--device", "null"});
  // An hour rendered takes seconds, a minute under the sanitizers.
  options.timeout = std::chrono::minutes(5);
  RunResult long_run = run_program(kSongplay, options);
  ASSERT_EQ(long_run.exit_status, 0) << long_run.err;
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory, so "
                    "the peak memory is not measured here";
  }
  EXPECT_LT(long_run.max_rss_kib, short_run.max_rss_kib + 2048)
      << "short tune " << short_run.max_rss_kib << " KiB, hour "
      << long_run.max_rss_kib << " KiB";
  std::cout << "peak memory: " << short_run.max_rss_kib << " KiB (2 s), "
            << long_run.max_rss_kib << " KiB (3600 s)\n";
}

// What the tune leaves out or takes as rests is told as songexport tells it,
// line for line, before the tune plays.
TEST(SongplayProgram, TellsWhatSongexportTellsOfTheSameSong) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Song unknown = {{'C', 1}, {'X', 1}, {'Y', 0.5F}, {'X', 1}};
  struct Case {
    const char* what;
    Song song;
    std::vector<std::string> args;
    size_t lines;  // of songexport's and songplay's
  };
  const Case cases[] = {
      {"letters without a pitch, taken as rests", unknown, {}, 2},
      {"letters without a pitch, left out", unknown, {"--unknown", "skip"}, 2},
      {"a map to a rest is no notice", unknown, {"--map", "X=rest"}, 1},
      {"delays zero, negative, not finite",
       {{'C', 1}, {'D', 0}, {'E', -1}, {'F', nan}},
       {},
       1},
      {"with a pitch too low to hear after them",
       {{'Q', 1}, {'x', 1}, {'D', 0}},
       {"--map", "x=0"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_song(dir, c.song);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "tune.wav"});
    const RunResult exported = run_in(dir, kSongexport, args);
    EXPECT_EQ(exported.exit_status, 0);
    args = c.args;
    args.insert(args.end(), {"--device", "null"});
    const RunResult played = run_in(dir, kSongplay, args);
    EXPECT_EQ(played.exit_status, 0);
    std::istringstream lines(exported.err);
    std::string told;
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      ASSERT_EQ(line.rfind("songexport: ", 0), 0u) << line;
      told += "songplay: " + line.substr(12) + "\n";
    }
    EXPECT_EQ(count, c.lines) << exported.err;
    EXPECT_EQ(played.err, told);
  }
}

// songplay holds a tune to the length songexport does, and names itself.
TEST(SongplayProgram, TuneTooLongIsRefusedWithSongplaysOwnLimit) {
  TempDir dir;
  write_song(dir, {{'C', 1}, {'D', 2e7F}});
  const RunResult r = run_in(dir, kSongplay, {"--device", "null"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songplay: SONG1.DAT: note 2 ends past 16777216 beats, the longest "
            "tune songplay plays; nothing played\n");
}

TEST(SongplayProgram, DamagedFilePlaysTheNotesBeforeTheDamage) {
  if (::access(kSystemPython, X_OK) != 0) {
    GTEST_SKIP() << kSystemPython << " is not installed";
  }
  TempDir dir;
  write_song(dir, {{'C', 0.5F}, {'D', 0.5F}});
  write_file(dir.file("SONG1.DAT"),
             read_file(dir.file("SONG1.DAT")).value() + "E\x01");
  RunResult r =
      run_in(dir, kSongplay, {"--device", file_device(dir.file("heard.wav"))});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "songplay: SONG1.DAT: byte offset 10: the file ends inside a "
            "record, after 2 of its bytes (a torn record); the notes before "
            "it are played\n");
  const std::string heard = decoded(dir, "heard.wav");
  EXPECT_EQ(heard.substr(0, heard.find('\n')), "1 2 44100 44100");
}

}  // namespace
}  // namespace songentry
