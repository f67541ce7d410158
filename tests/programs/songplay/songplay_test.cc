// songplay as its users meet it, without a sound card: ALSA's file plugin
// writes what would be heard into a WAV file (it needs no kernel module),
// the null device takes a long tune at the speed it is rendered, a device
// that does not exist, a pseudo-terminal for the status line and Ctrl-C.
#include <unistd.h>

#include <csignal>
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
    EXPECT_EQ(played.err, "");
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
    EXPECT_EQ(r.err, "songplay: cannot open the sound device '" + shown +
                         "': " + c.reason +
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
  for (const char* shown : {"\rnote 1 of 8  C (C4)  0:00 / 0:03\x1b[K",
                            "\rnote 2 of 8  z (rest)  0:00 / 0:03\x1b[K",
                            "\rnote 5 of 8  # (F#4)  0:02 / 0:03\x1b[K",
                            "\rnote 8 of 8  z (rest)  0:03 / 0:03\x1b[K"}) {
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
