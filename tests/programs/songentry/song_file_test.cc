// The song file under the events that can break it, provoked on the built
// programs: stop signals and SIGKILL at random moments while a large input
// is written, a lock held by another process, files that are not song
// files, songlist reading while songentry appends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/entry_loop.h"
#include "dialogue/note_entry.h"
#include "songfile/note.h"
#include "songfile/song_record.h"
#include "support/bits.h"
#include "support/failing_calls.h"
#include "support/fake_system.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongentry = SONGENTRY_BINARY;
const std::string kSonglist = SONGLIST_BINARY;
const std::string kSongimport = SONGIMPORT_BINARY;

// A piped tune and the bytes it must leave in the song file, with the
// offsets at which its records end.
struct Tune {
  std::string input;
  std::string stored;
  std::set<size_t> record_ends;
  // Where each note's input ends, its answer included.
  std::vector<size_t> input_ends;
};

// `notes` notes in as few input bytes as the item rules allow ("C0y",
// "A138y"), so that writing takes as large a share of the run as it can;
// most delays hold 0x0A bytes, so records of 5 and 6 bytes alternate and 0D
// 0A pairs straddle many cuts.
Tune make_tune(int notes, uint32_t seed) {
  const char* const kDelays[] = {"0", "138", "8.625", "0.5", "17.25"};
  std::mt19937 random(seed);
  Tune tune;
  tune.record_ends.insert(0);
  for (int i = 0; i < notes; ++i) {
    const char letter = static_cast<char>('A' + random() % 7);
    const char* delay = kDelays[random() % std::size(kDelays)];
    tune.input += letter;
    tune.input += delay;
    tune.input += i + 1 < notes ? "y" : " n";
    tune.input_ends.push_back(tune.input.size());
    Note note;
    note.letter = letter;
    note.delay = std::strtof(delay, nullptr);
    append_record(note, &tune.stored);
    tune.record_ends.insert(tune.stored.size());
  }
  return tune;
}

// A song file of `size` zero bytes, made at once as a hole: zero bytes are
// records too (letter 0x00, delay 0).
void write_zeros(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Whether `file` is the tune's records up to one of their ends.
bool whole_prefix(const Tune& tune, const std::string& file) {
  return tune.record_ends.count(file.size()) != 0 &&
         tune.stored.compare(0, file.size(), file) == 0;
}

// The time a whole run of the tune takes here, to spread kills over.
ProgramClock::duration time_of_run(const Tune& tune) {
  TempDir dir;
  RunOptions options = options_in(dir, {}, tune.input);
  auto start = ProgramClock::now();
  RunResult r = run_program(kSongentry, options);
  auto took = ProgramClock::now() - start;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(read_file(song_path(dir)) == tune.stored);
  return took;
}

// Starts the tune and kills the run at a random moment within `span`.
RunResult run_killed(const TempDir& dir, const Tune& tune, int signal,
                     ProgramClock::duration span, std::mt19937& random) {
  RunOptions options = options_in(dir, {}, tune.input);
  std::uniform_int_distribution<long long> at(0, span.count());
  const ProgramClock::duration wait(at(random));
  RunningProgram program(kSongentry, options);
  program.run_until(ProgramClock::now() + wait);
  program.kill(signal);
  return program.finish();
}

// SIGINT, SIGTERM and SIGHUP are held while records are written, so a run
// that they end leaves whole records, in order, whenever they come.
TEST(SongFileIntegrity, StopSignalsNeverTearARecord) {
  const Tune tune = make_tune(100'000, 1);
  const ProgramClock::duration span = time_of_run(tune);
  std::mt19937 random(2);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    int killed = 0;
    for (int trial = 0; trial < 100; ++trial) {
      SCOPED_TRACE("signal " + std::to_string(signal) + ", trial " +
                   std::to_string(trial));
      TempDir dir;
      RunResult r = run_killed(dir, tune, signal, span, random);
      if (r.signal == signal) {
        ++killed;
      } else {
        EXPECT_EQ(r.exit_status, 0) << r.err;
      }
      std::string file = read_file(song_path(dir)).value_or("");
      EXPECT_TRUE(whole_prefix(tune, file))
          << file.size() << " bytes, not a whole prefix of the tune";
    }
    EXPECT_GT(killed, 0) << "no trial killed a run: the tune is too short";
  }
}

// SIGKILL cannot be held: it may tear the last record. The next run cuts
// that tail off, says so, and its own notes read back exactly.
TEST(SongFileIntegrity, TailTornBySigkillIsRepairedByTheNextRun) {
  const Tune tune = make_tune(100'000, 3);
  const ProgramClock::duration span = time_of_run(tune);
  const Tune next = make_tune(3, 4);
  std::mt19937 random(5);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir dir;
    run_killed(dir, tune, SIGKILL, span, random);
    const std::string file = read_file(song_path(dir)).value_or("");
    ASSERT_EQ(tune.stored.compare(0, file.size(), file), 0);
    // Where the tune's last whole record in the file ends.
    size_t whole = *std::prev(tune.record_ends.upper_bound(file.size()));
    // A cut between a record's last 0D and its 0A leaves what reads as a
    // whole record ending in 0D: nothing can tell it from one, so it stays.
    if (file.size() != whole && tune.record_ends.count(file.size() + 1) != 0 &&
        file.back() == '\r' && tune.stored[file.size()] == '\n') {
      whole = file.size();
    }

    RunResult r = run_in(dir, kSongentry, {}, next.input);
    EXPECT_EQ(r.exit_status, 0);
    if (whole == file.size()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "songentry: SONG1.DAT: byte offset " +
                           std::to_string(whole) +
                           ": removed a torn record of " +
                           std::to_string(file.size() - whole) +
                           (file.size() - whole == 1 ? " byte" : " bytes") +
                           " at the end of the file, left by a run stopped "
                           "while writing\n");
    }
    const std::string after = read_file(song_path(dir)).value_or("");
    EXPECT_TRUE(after == file.substr(0, whole) + next.stored)
        << "the last bytes: "
        << hex_bytes(
               after.substr(after.size() - std::min<size_t>(after.size(), 40)));
  }
}

// What `program` says once it has waited a while for this test process's
// lock; `doing` is "writing" or "reading".
std::string waiting_for_us(const char* program = "songentry",
                           const char* doing = "writing") {
  return std::string(program) + ": waiting for process " +
         std::to_string(::getpid()) + " to finish " + doing + " SONG1.DAT\n";
}

// A lock held by another process: the wait is told, naming that process,
// and the notes land once the lock is released.
TEST(SongFileLock, WaitIsToldAndTheNotesLandAfterIt) {
  TempDir dir;
  HeldLock lock(song_path(dir), F_WRLCK);
  ASSERT_TRUE(lock.ok());
  RunOptions options = options_in(dir, {}, "C 0.5 y D 2 n");
  options.timeout = std::chrono::seconds(20);
  RunningProgram program(kSongentry, options);
  ASSERT_TRUE(program.wait_for_error(
      [](std::string_view err) { return err == waiting_for_us(); }));
  lock.release();
  RunResult r = program.finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, waiting_for_us());
  EXPECT_EQ(hex_bytes(read_file(song_path(dir)).value_or("")),
            hex_bytes(stored_records({{'C', 0.5f}, {'D', 2}})));
}

// A stop signal during the wait ends the run as the signal does, after
// saying how many notes read whole could not be stored.
TEST(SongFileLock, StopSignalDuringTheWaitTellsTheNotesLost) {
  TempDir dir;
  RunOptions options = options_in(dir);
  options.hold_input_open = true;
  options.timeout = std::chrono::seconds(20);
  RunningProgram program(kSongentry, options);
  ASSERT_TRUE(program.wait_for_output(
      [](std::string_view out) { return out == kLetterPrompt; }));
  HeldLock lock(song_path(dir), F_WRLCK);
  ASSERT_TRUE(lock.ok());
  program.feed("C 0.5 y D 2 y ");
  ASSERT_TRUE(program.wait_for_error(
      [](std::string_view err) { return err == waiting_for_us(); }));
  program.kill(SIGINT);
  RunResult r = program.finish();
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.err, waiting_for_us() +
                       "songentry: interrupted while waiting for another "
                       "process to finish with SONG1.DAT (2 notes not "
                       "stored; standard input was not read further)\n");
  lock.release();
  EXPECT_EQ(read_file(song_path(dir)), "");
}

// songlist waits for a writer too; a reader does not stop a run.
TEST(SongFileLock, SonglistWaitsForAWriterButNotTheOtherWayRound) {
  TempDir dir;
  write_file(song_path(dir), stored_records({{'C', 0.5f}}));
  {
    HeldLock lock(song_path(dir), F_WRLCK);
    ASSERT_TRUE(lock.ok());
    RunOptions options = options_in(dir);
    options.timeout = std::chrono::seconds(20);
    RunningProgram list(kSonglist, options);
    ASSERT_TRUE(list.wait_for_error([](std::string_view err) {
      return err == waiting_for_us("songlist");
    }));
    lock.release();
    RunResult r = list.finish();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "C 0.5\n");
  }
  {
    HeldLock lock(song_path(dir), F_RDLCK);
    ASSERT_TRUE(lock.ok());
    RunOptions options = options_in(dir, {}, "D 2 n");
    options.timeout = std::chrono::seconds(20);
    RunningProgram run(kSongentry, options);
    ASSERT_TRUE(run.wait_for_error([](std::string_view err) {
      return err == waiting_for_us("songentry", "reading");
    }));
    lock.release();
    EXPECT_EQ(run.finish().exit_status, 0);
  }
}

// songlist never holds its lock while it writes: a listing that nobody
// reads does not make a run wait.
TEST(SongFileLock, StalledListingDoesNotBlockARun) {
  TempDir dir;
  write_file(song_path(dir), make_tune(100'000, 6).stored);
  RunOptions options = options_in(dir);
  RunningProgram list(kSonglist, options);  // its output is not read yet
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  options.input = "C 0.5 n";
  options.timeout = std::chrono::seconds(20);
  RunResult r = run_program(kSongentry, options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  RunResult listed = list.finish();
  EXPECT_EQ(listed.exit_status, 0);
}

// songlist in a loop while a run appends many blocks: it never sees the
// half of a record being written.
TEST(SongFileLock, SonglistNeverSeesAWriteHalfDone) {
  TempDir dir;
  const Tune tune = make_tune(300'000, 7);
  RunResult entry;
  std::thread run([&] {
    RunOptions options = options_in(dir, {}, tune.input);
    options.input_pipe_size = 4096;
    entry = run_program(kSongentry, options);
  });
  RunOptions options = options_in(dir);
  int listings = 0;
  int failures = 0;
  std::string last_error;
  auto started = ProgramClock::now();
  while (listings < 400 &&
         ProgramClock::now() - started < std::chrono::seconds(10)) {
    options.args = {"--count"};
    RunResult r = run_program(kSonglist, options);
    ++listings;
    // The file may not exist yet in the first moments.
    if (r.exit_status != 0 && r.err.find("No such file") == std::string::npos) {
      ++failures;
      last_error = r.err;
    }
  }
  run.join();
  EXPECT_EQ(entry.exit_status, 0);
  EXPECT_EQ(failures, 0) << "of " << listings << " listings; " << last_error;
  EXPECT_TRUE(read_file(song_path(dir)) == tune.stored);
}

// Only a regular file is a song file; what is not one is named and left
// alone, before any prompt.
TEST(SongFileKind, AnythingButARegularFileIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string kind;
  } cases[] = {
      {"a FIFO",
       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "a FIFO"},
      {"a directory",
       [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
       "a directory"},
      {"a symlink to /dev/null",
       [](const std::string& p) {
         ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0);
       },
       "a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(song_path(dir));
    RunOptions options = options_in(dir, {}, "C 0.5 n");
    options.timeout = std::chrono::seconds(20);
    RunResult r = run_program(kSongentry, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "songentry: cannot use SONG1.DAT: it is " + c.kind +
                         ", and a song file must be a regular file\n");
  }
  // A dangling symlink is followed: the run creates its target.
  TempDir dir;
  ASSERT_EQ(::symlink("target.dat", song_path(dir).c_str()), 0);
  RunResult r = run_in(dir, kSongentry, {}, "C 0.5 n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir.file("target.dat")), stored_records({{'C', 0.5f}}));
}

// A damaged file is refused before anything is asked; a torn one is
// repaired before the first prompt.
TEST(SongFileKind, DamagedFileIsRefusedAtTheStartTornOneRepaired) {
  {
    TempDir dir;
    // A whole record, then a line feed where a letter should be.
    const std::string text = stored_records({{'C', 0.5f}}) + "\nD 2\n";
    write_file(song_path(dir), text);
    RunResult r = run_in(dir, kSongentry, {}, "E 1 n");
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "songentry: cannot add notes to SONG1.DAT: byte offset 5: a "
              "blank byte (0x0A) where a note's letter should be; songentry "
              "never stores one, so the file is damaged or not a song file "
              "(songlist lists the notes before the damage)\n");
    EXPECT_EQ(read_file(song_path(dir)), text);
  }
  {
    TempDir dir;
    const std::string c05 = stored_records({{'C', 0.5f}});
    write_file(song_path(dir), c05 + std::string("A\x00\r", 3));
    RunOptions options = options_in(dir);
    options.hold_input_open = true;
    RunningProgram program(kSongentry, options);
    ASSERT_TRUE(program.wait_for_output(
        [](std::string_view out) { return out == kLetterPrompt; }));
    EXPECT_EQ(read_file(song_path(dir)), c05) << "repaired before the prompt";
    program.feed("D 2 n");
    RunResult r = program.finish();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err,
              "songentry: SONG1.DAT: byte offset 5: removed a torn record of "
              "3 bytes at the end of the file, left by a run stopped while "
              "writing\n");
    EXPECT_EQ(read_file(song_path(dir)), c05 + stored_records({{'D', 2}}));
  }
}

// A stop signal that comes while the program takes the notes of a block of
// piped input ends the run only once the notes read whole are stored: the
// file holds at least every note whose input the program had taken.
TEST(SongFileIntegrity, NotesReadWholeBeforeAStopSignalAreStored) {
  const Tune tune = make_tune(300'000, 3);
  const ProgramClock::duration span = time_of_run(tune);
  std::mt19937 random(4);
  int killed = 0;
  for (int signal : {SIGINT, SIGTERM}) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE("signal " + std::to_string(signal) + ", trial " +
                   std::to_string(trial));
      TempDir dir;
      RunOptions options = options_in(dir, {}, tune.input);
      options.hold_input_open = true;  // so that the pipe can be asked
      std::uniform_int_distribution<long long> at(0, span.count());
      RunningProgram program(kSongentry, options);
      program.run_until(ProgramClock::now() +
                        ProgramClock::duration(at(random)));
      program.kill(signal);
      ASSERT_TRUE(program.wait_until_ended());
      const size_t taken = program.input_taken();
      RunResult r = program.finish();
      if (r.signal != signal) continue;  // it ended before the signal
      ++killed;
      const std::string file = read_file(song_path(dir)).value_or("");
      ASSERT_TRUE(whole_prefix(tune, file)) << file.size() << " bytes";
      const auto stored = static_cast<size_t>(std::distance(
          tune.record_ends.begin(), tune.record_ends.find(file.size())));
      const auto read_whole =
          static_cast<size_t>(std::upper_bound(tune.input_ends.begin(),
                                               tune.input_ends.end(), taken) -
                              tune.input_ends.begin());
      EXPECT_GE(stored, read_whole)
          << "the program had taken " << taken << " bytes of input";
    }
  }
  EXPECT_GT(killed, 40) << "too few kills landed during the run";
}

// The check of the whole file before the first note holds no write lock
// while it reads, so others need not wait for it, and a stop signal ends
// it at once.
TEST(SongFileCheck, ALargeFileIsCheckedWithoutTheLockAndAStopSignalEndsIt) {
  TempDir dir;
  const off_t kSize = off_t{600} * 1000 * 1000;
  ASSERT_NO_FATAL_FAILURE(write_zeros(song_path(dir), kSize));
  RunOptions options = options_in(dir);
  options.hold_input_open = true;
  options.timeout = std::chrono::seconds(30);
  RunningProgram program(kSongentry, options);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    HeldLock lock(song_path(dir), F_WRLCK);
    EXPECT_TRUE(lock.ok()) << "the check holds the file's lock";
  }
  const auto sent = ProgramClock::now();
  program.kill(SIGTERM);
  RunResult r = program.finish();
  const auto took = ProgramClock::now() - sent;
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.out, "") << "stopped before the first prompt";
  EXPECT_EQ(r.err, "songentry: interrupted while checking SONG1.DAT\n");
  EXPECT_LT(took, std::chrono::milliseconds(500));
  struct stat st;
  ASSERT_EQ(::stat(song_path(dir).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kSize);
}

// At a terminal the person is told what the wait is for, once it passes
// about a second; Ctrl-C still ends it.
TEST(SongFileCheck, ASlowCheckIsToldAtATerminal) {
  TempDir dir;
  const off_t kSize = off_t{2000} * 1000 * 1000;
  ASSERT_NO_FATAL_FAILURE(write_zeros(song_path(dir), kSize));
  TerminalProgram program(kSongentry, dir.path(), std::chrono::seconds(30));
  const std::string told =
      "songentry: checking the 2000000000 bytes of SONG1.DAT before the first "
      "note\n";
  ASSERT_TRUE(program.wait_for_screen([&](std::string_view screen) {
    return screen == told;
  })) << program.screen();
  program.type("\x03");
  RunResult r = program.finish();
  EXPECT_EQ(r.signal, SIGINT);
}

// Text is not a song file: nothing of it is cut off or added to, and
// songlist names where it stops being one.
TEST(SongFileKind, TextIsRefusedNotCut) {
  TempDir dir;
  const std::string text = "PASSWORD=hunter22\n";
  write_file(song_path(dir), text);
  RunOptions options = options_in(dir, {}, "C 0.5 n");
  RunResult r = run_program(kSongentry, options);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("byte offset 15: a line feed (0x0A) at byte offset 17"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(song_path(dir)), text);
  options.input.clear();
  RunResult listed = run_program(kSonglist, options);
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3)
      << "the three records before the damage: " << listed.out;
  EXPECT_NE(listed.err.find("SONG1.DAT: byte offset 15:"), std::string::npos)
      << listed.err;
}

// What another program does to the song file between two notes of a run:
// the notes typed after it go where the path leads, whole and in order.
TEST(SongFilePath, ARunFollowsThePathWhateverHappensToTheFile) {
  const std::string c05 = stored_records({{'C', 0.5f}});
  const std::string d2 = stored_records({{'D', 2}});
  const std::string other = stored_records({{'E', 8.625f}, {'F', 1}, {'G', 3}});
  const std::string e1 = stored_records({{'E', 1}});
  const std::string kFollowed =
      "songentry: SONG1.DAT was moved, deleted or replaced while this run was "
      "going; the notes go on into the file now at that name\n";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> act;
    std::string song;      // SONG1.DAT at the end
    std::string old_file;  // old.dat at the end, if any
    std::string err;
  } cases[] = {
      {"moved away",
       [](const TempDir& dir) {
         ASSERT_EQ(
             ::rename(song_path(dir).c_str(), dir.file("old.dat").c_str()), 0);
       },
       d2, c05, kFollowed},
      {"deleted",
       [](const TempDir& dir) {
         ASSERT_EQ(::unlink(song_path(dir).c_str()), 0);
       },
       d2, "", kFollowed},
      {"replaced by rename",
       [&](const TempDir& dir) {
         write_file(dir.file("new.dat"), other);
         ASSERT_EQ(
             ::rename(dir.file("new.dat").c_str(), song_path(dir).c_str()), 0);
       },
       other + d2, "", kFollowed},
      {"copied over in place",
       [&](const TempDir& dir) { write_file(song_path(dir), other); },
       other + d2, "",
       "songentry: SONG1.DAT was rewritten by another program while this run "
       "was going; it is checked again from its start\n"},
      // The same size, the same file, its change told by its bytes alone.
      {"rewritten in place, no longer nor shorter",
       [&](const TempDir& dir) {
         const int fd = ::open(song_path(dir).c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, e1.data(), e1.size(), 0),
                   static_cast<ssize_t>(e1.size()));
         ::close(fd);
       },
       e1 + d2, "",
       "songentry: SONG1.DAT was rewritten by another program while this run "
       "was going; it is checked again from its start\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    RunOptions options = options_in(dir);
    options.hold_input_open = true;
    options.timeout = std::chrono::seconds(20);
    RunningProgram program(kSongentry, options);
    program.feed("C 0.5 y ");
    const std::string second_letter = std::string(kLetterPrompt) +
                                      kDelayPrompt + kAnotherPrompt +
                                      kLetterPrompt;
    ASSERT_TRUE(program.wait_for_output(
        [&](std::string_view out) { return out == second_letter; }));
    ASSERT_EQ(read_file(song_path(dir)), c05) << "stored before the wait";
    c.act(dir);
    program.feed("D 2 n");
    RunResult r = program.finish();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(hex_bytes(read_file(song_path(dir)).value_or("")),
              hex_bytes(c.song));
    EXPECT_EQ(read_file(dir.file("old.dat")).value_or(""), c.old_file);
  }
}

// A close of the song file that fails after every note was written: the
// message counts the notes and says whether they were flushed to the disk
// before (each note at a terminal, and songimport's), so that nobody adds
// them again. songentry once said of notes flushed to the disk that they
// "may not be stored", and songimport gave no count. songimport into a
// missing file writes a new file and puts it in place, so a failed close
// there leaves no file with notes: none were added.
TEST(SongFileClose, FailedCloseCountsTheNotesWritten) {
  const std::string env = find_in_path("env").value_or("/usr/bin/env");
  const std::vector<std::string> fail = failing_calls_environment("close", 1);
  const std::string cannot =
      ": cannot write SONG1.DAT: " + std::string(std::strerror(EIO));
  const struct {
    const char* what;
    bool terminal;
    std::string binary;
    std::vector<std::string> args;
    std::string err;
    std::string song = "43 00 00 80 3F 44 00 00 00 40";
  } cases[] = {
      {"songentry at a terminal",
       true,
       kSongentry,
       {},
       "songentry" + cannot + " (2 notes written and flushed to the disk)"},
      {"songentry, piped",
       false,
       kSongentry,
       {},
       "songentry" + cannot +
           " (2 notes written, but not known to be on the disk)"},
      {"songimport",
       false,
       kSongimport,
       {},
       "songimport: cannot write SONG1.DAT: " + std::string(std::strerror(EIO)),
       ""},
      {"songimport --append",
       false,
       kSongimport,
       {"--append"},
       "songimport" + cannot + " (2 notes were added and flushed to the disk)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = fail;
    args.push_back(c.binary);
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r;
    if (c.terminal) {
      TerminalProgram program(env, dir.path(), std::chrono::seconds(60), args);
      const std::string letter = "Enter letter: ";
      for (const char* keys : {"C 1 y\n", "D 2 n\n"}) {
        ASSERT_TRUE(program.wait_for_screen([&](std::string_view screen) {
          return screen.size() >= letter.size() &&
                 screen.substr(screen.size() - letter.size()) == letter;
        })) << program.screen();
        program.type(keys);
      }
      r = program.finish();
      r.err = r.out;
    } else {
      RunOptions options = options_in(dir, args, "C 1 y D 2 n\n");
      if (c.binary == kSongimport) options.input = "C 1\nD 2\n";
      r = run_program(env, options);
    }
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_NE(r.err.find(c.err + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(song_hex(dir), c.song);
  }
}

}  // namespace
}  // namespace songentry
