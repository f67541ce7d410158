// Where songexport writes: standard output, a terminal, a new file or one
// replaced (its mode, owner and links kept), a FIFO or a device, a pipe
// that fills or closes; and what is left when that fails: a folder it may
// not write, a write or a seek that fails anywhere, a kill at any moment.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_fixture.h"

namespace songentry {
namespace {

const std::string kFailingCalls = FAILING_CALLS_LIBRARY;

// The options that run songexport in `dir` through env(1), with `env`
// (NAME=VALUE) added to its environment. The binary is env's.
RunOptions songexport_with(const TempDir& dir,
                           const std::vector<std::string>& env,
                           const std::vector<std::string>& args) {
  RunOptions options = options_in(dir, env);
  // Under AddressSanitizer the shim comes before the sanitizer's runtime,
  // which it would otherwise refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.args.push_back(std::string("ASAN_OPTIONS=") +
                         (asan != nullptr ? std::string(asan) + ":" : "") +
                         "verify_asan_link_order=0");
  options.args.push_back(kSongexport);
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

// A binary format is refused for a terminal named as the output, as for
// standard output at one: /dev/tty and /dev/stdout at a pseudo-terminal get
// a message and status 2, not the file's bytes. Text is written there.
TEST(SongexportOutput, BinaryFormatRefusedForATerminalNamedAsTheOutput) {
  TempDir dir;
  write_song(dir, {{'C', 1}, {'D', 1}});
  for (const char* out : {"/dev/tty", "/dev/stdout"}) {
    for (const char* format : {"midi", "wav", "flac"}) {
      SCOPED_TRACE(std::string(out) + " " + format);
      TerminalProgram terminal(kSongexport, dir.path(),
                               std::chrono::seconds(60),
                               {"-t", format, "-o", out});
      const RunResult r = terminal.finish();
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(r.out, "songexport: " + std::string(out) +
                           " is a terminal; write the binary format to a "
                           "file, or redirect standard output\n");
    }
  }
  TerminalProgram terminal(kSongexport, dir.path(), std::chrono::seconds(60),
                           {"-t", "abc", "-o", "/dev/tty"});
  const RunResult r = terminal.finish();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("K:C"), std::string::npos) << r.out;
}

TEST(SongexportOutput, StandardOutputGetsTheSameBytesAsAFile) {
  TempDir dir;
  write_song(dir, kTune);
  for (const char* format : {"midi", "abc", "musicxml", "svg", "wav", "flac"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("tune.") + format;
    ASSERT_EQ(songexport(dir, {"-o", file, "-t", format}).exit_status, 0);
    RunResult piped = songexport(dir, {"-t", format});
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_TRUE(piped.out == read_file(dir.file(file)));
  }
  EXPECT_EQ(directory_entries(dir.path()).size(), 7u);  // no temporary file
}

// A new file gets a new file's mode under the umask (a file replaced keeps
// its own, below).
TEST(SongexportOutput, FileGetsTheModeOfANewFile) {
  TempDir dir;
  write_song(dir, kTune);
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    ::unlink(dir.file("tune.mid").c_str());
    RunOptions options = options_in(dir, {"-o", "tune.mid"});
    options.umask = mask;
    ASSERT_EQ(run_program(kSongexport, options).exit_status, 0);
    struct stat st = {};
    ASSERT_EQ(::stat(dir.file("tune.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(SongexportOutput, UnwritableFolderLeavesNoTemporaryFile) {
  if (::geteuid() == 0 && !find_in_path("setpriv")) {
    GTEST_SKIP() << "running as root and setpriv is not in PATH, so "
                    "songexport cannot run as an unprivileged user";
  }
  TempDir dir;
  const std::string folder = dir.file("out");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  write_song(dir, kTune);
  ASSERT_EQ(::chmod(dir.file("SONG1.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  RunOptions options = options_in(dir);
  options.as_nobody = ::geteuid() == 0;
  if (!options.as_nobody) {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  for (const char* out : {"out/tune.mid", "out/tune.wav"}) {
    options.args = {"--map", "#=F#4", "-o", out};
    RunResult r = run_program(kSongexport, options);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err,
              "songexport: SONG1.DAT: the letter 'z' has no pitch; 2 "
              "notes taken as rests\nsongexport: cannot write " +
                  std::string(out) + ": Permission denied\n");
    EXPECT_TRUE(directory_entries(folder).empty());
  }
}

// A write that fails midway (the file size limit) removes the temporary
// file and leaves the file already there as it was.
TEST(SongexportOutput, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  write_song(dir, kTune);
  for (const char* out : {"tune.mid", "tune.abc", "tune.svg", "tune.wav"}) {
    SCOPED_TRACE(out);
    write_file(dir.file(out), "old");
    RunOptions options = options_in(dir, {"-o", out});
    options.file_size_limit = 40;
    RunResult r = run_program(kSongexport, options);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file(out)), "old");
  }
  EXPECT_EQ(directory_entries(dir.path()),
            (std::vector<std::string>{"SONG1.DAT", "tune.abc", "tune.mid",
                                      "tune.svg", "tune.wav"}));
  RunOptions options = options_in(dir, {"-t", "abc"});
  options.closed_descriptors = {STDOUT_FILENO};
  RunResult r = run_program(kSongexport, options);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_NE(r.err.find("cannot write standard output: Bad file descriptor"),
            std::string::npos)
      << r.err;
  // Standard output gets every format as it is written, staged nowhere: a
  // temporary folder that does not exist changes nothing.
  for (const char* format : {"abc", "musicxml", "svg", "midi", "wav", "flac"}) {
    SCOPED_TRACE(format);
    r = run_program(env_binary(), songexport_with(dir, {"TMPDIR=/nonexistent"},
                                                  {"-t", format}));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.out == songexport(dir, {"-t", format}).out);
  }
}

// An hour's recording reaches standard output while later notes are still
// being rendered, and the memory it takes is that of a short one.
TEST(SongexportOutput, RecordingStreamsToStandardOutputAsItIsRendered) {
  TempDir dir;
  write_song(dir, {{'C', 1}, {'D', 1}});
  const RunResult short_run = songexport(dir, {"-t", "wav", "--rate", "8000"});
  ASSERT_EQ(short_run.exit_status, 0) << short_run.err;
  Song hour;
  for (int i = 0; i < 3600; ++i) hour.emplace_back("CDEFGAB"[i % 7], 1.0F);
  write_song(dir, hour);
  RunOptions options = options_in(dir, {"-t", "wav", "--rate", "8000"});
  options.timeout = std::chrono::minutes(5);
  RunningProgram program(kSongexport, options);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.wait_for_output(
      [](std::string_view out) { return out.size() > 1 << 20; }));
  const auto first_megabyte = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(::waitpid(program.pid(), nullptr, WNOHANG), 0)
      << "songexport had ended before its first megabyte was read";
  const RunResult r = program.finish();
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 44u + 3600u * 8000u * 2u);
  // The first 65 seconds of the hour come well before the end.
  EXPECT_LT(first_megabyte, whole / 2);
  if (!kAddressSanitizer) {
    EXPECT_LT(r.max_rss_kib, short_run.max_rss_kib + 2048)
        << "short tune " << short_run.max_rss_kib << " KiB, hour "
        << r.max_rss_kib << " KiB";
  }
  std::cout << "first megabyte after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   first_megabyte)
                   .count()
            << " ms; peak memory " << r.max_rss_kib << " KiB\n";
}

// A long tune: its ABC text and its audio are each far more than a pipe
// holds.
Song long_tune() {
  Song song;
  for (int i = 0; i < 30000; ++i) song.push_back({"CDEFGAB"[i % 7], 0.25F});
  return song;
}
const std::vector<std::string> kLongTuneArgs = {"--tempo", "1000", "--rate",
                                                "8000"};

// Standard output left non-blocking, read late: the pipe fills, and the
// export waits for room as it would on a blocking pipe.
TEST(SongexportOutput, NonBlockingPipeThatFillsGetsTheWholeExport) {
  TempDir dir;
  write_song(dir, long_tune());
  for (const char* format : {"abc", "wav"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("tune.") + format;
    ASSERT_EQ(songexport(dir, with(kLongTuneArgs, {"-o", file})).exit_status,
              0);
    const std::string whole = read_file(dir.file(file)).value_or("");
    ASSERT_GT(whole.size(), 65536u);  // more than a pipe holds
    RunOptions options = options_in(dir, with(kLongTuneArgs, {"-t", format}));
    options.nonblocking_output = true;
    RunningProgram program(kSongexport, options);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunResult r = program.finish();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.size(), whole.size());
    EXPECT_TRUE(r.out == whole);
  }
}

// When the reader of standard output goes away, songexport ends by SIGPIPE
// without a message, as songlist does and a shell pipeline expects.
TEST(SongexportOutput, ClosedPipeEndsItBySigpipe) {
  std::optional<std::string> bash = find_in_path("bash");
  if (!bash) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  write_song(dir, long_tune());
  std::string options;
  for (const std::string& arg : kLongTuneArgs) options += " " + arg;
  for (const char* format : {"abc", "wav"}) {
    SCOPED_TRACE(format);
    RunResult r =
        run_tool(*bash,
                 {"-c", "'" + kSongexport + "'" + options + " -t " + format +
                            " | head -c 100 >/dev/null; "
                            "echo ${PIPESTATUS[0]}"},
                 dir);
    EXPECT_EQ(r.out, "141\n");
    EXPECT_EQ(r.err, "");
  }
}

// A FIFO or a device at OUT gets the export written to it: it cannot be
// replaced atomically, and it is where the user sent the bytes.
TEST(SongexportOutput, FifoAndDeviceAreWrittenToNotReplaced) {
  TempDir dir;
  write_song(dir, long_tune());
  ASSERT_EQ(
      songexport(dir, with(kLongTuneArgs, {"-o", "tune.abc"})).exit_status, 0);
  const std::string whole = read_file(dir.file("tune.abc")).value_or("");

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  std::atomic<bool> done{false};
  RunResult r;
  std::thread run([&] {
    r = songexport(dir, with(kLongTuneArgs, {"-t", "abc", "-o", "fifo"}));
    done = true;
  });
  std::string got;
  for (;;) {
    const bool finished = done;
    char block[65536];
    long n;
    while ((n = ::read(reader.get(), block, sizeof block)) > 0) {
      got.append(block, static_cast<size_t>(n));
    }
    if (finished) break;
    pollfd ready = {reader.get(), POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  run.join();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(got == whole) << got.size() << " bytes of " << whole.size();
  struct stat st = {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const std::string null = dir.file("null");
  if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device here (mknod: " << std::strerror(errno)
                 << "); needs root";
  }
  r = songexport(dir, {"-t", "midi", "-o", "null"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(::lstat(null.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  EXPECT_EQ(
      directory_entries(dir.path()),
      (std::vector<std::string>{"SONG1.DAT", "fifo", "null", "tune.abc"}));
}

std::string link_at(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "(not a link)" : std::string(target, static_cast<size_t>(n));
}

// A link at OUT is followed: its target is replaced, in the target's
// folder, and the link stays. A file replaced keeps its mode, and its
// owner and group when songexport runs as root.
TEST(SongexportOutput, LinkIsFollowedAndAFileKeepsItsModeAndOwner) {
  TempDir dir;
  write_song(dir, kTune);
  ASSERT_EQ(songexport(dir, {"-o", "tune.abc"}).exit_status, 0);
  const std::optional<std::string> whole = read_file(dir.file("tune.abc"));
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
  const std::string old_file = dir.file("b/old.abc");
  write_file(old_file, "old");
  ASSERT_EQ(::chmod(old_file.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(old_file.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::symlink("../b/old.abc", dir.file("a/link.abc").c_str()), 0);
  ASSERT_EQ(::symlink("../b/new.abc", dir.file("a/dangling.abc").c_str()), 0);

  RunOptions options = options_in(dir);
  options.umask = 022;
  for (const char* out : {"a/link.abc", "a/dangling.abc"}) {
    options.args = {"-o", out};
    RunResult r = run_program(kSongexport, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  EXPECT_EQ(link_at(dir.file("a/link.abc")), "../b/old.abc");
  EXPECT_EQ(link_at(dir.file("a/dangling.abc")), "../b/new.abc");
  EXPECT_TRUE(read_file(old_file) == whole);
  EXPECT_TRUE(read_file(dir.file("b/new.abc")) == whole);
  struct stat st = {};
  ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  ASSERT_EQ(::stat(dir.file("b/new.abc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(directory_entries(dir.file("a")),
            (std::vector<std::string>{"dangling.abc", "link.abc"}));
  EXPECT_EQ(directory_entries(dir.file("b")),
            (std::vector<std::string>{"new.abc", "old.abc"}));

  // The longest name the folder takes is written (the temporary file's
  // name is short), and replaced.
  const std::string longest = std::string(251, 'x') + ".abc";
  for (int time = 0; time < 2; ++time) {
    RunResult r = songexport(dir, {"-o", longest});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file(longest)) == whole);
  }
}

// Where OUT cannot be a file, the message says why, naming even an empty
// name.
TEST(SongexportOutput, FolderOrEmptyNameIsRefusedByName) {
  TempDir dir;
  write_song(dir, {{'C', 1}});
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  const struct {
    std::string out;
    std::string err;
  } cases[] = {
      {"sub", "songexport: cannot write sub: it is a directory\n"},
      {"sub/", "songexport: cannot write sub/: it is a directory\n"},
      {".", "songexport: cannot write .: it is a directory\n"},
      {"new/", "songexport: cannot write new/: the name of a directory\n"},
      {"", "songexport: cannot write '': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    RunResult r = songexport(dir, {"-t", "abc", "-o", c.out});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(directory_entries(dir.file("sub")).empty());
    EXPECT_EQ(directory_entries(dir.path()),
              (std::vector<std::string>{"SONG1.DAT", "sub"}));
  }
}

// Killed at any moment, by a stop signal or SIGKILL, an export leaves no
// temporary file, and OUT as it was or whole. Where the file system has no
// unnamed files (faked here by making O_TMPFILE fail), the named
// temporary file is removed on a stop signal.
TEST(SongexportOutput, KilledExportLeavesNoTemporaryFileAndTheOldOut) {
  TempDir dir;
  write_song(dir, Song(1200, {'C', 1}));
  const std::vector<std::string> args = {"--rate", "8000", "-o", "out.wav"};
  ASSERT_EQ(songexport(dir, args).exit_status, 0);
  const std::string whole = read_file(dir.file("out.wav")).value_or("");
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::vector<int> signals;
  } modes[] = {
      {"unnamed", {}, {SIGINT, SIGTERM, SIGKILL}},
      {"named",
       {"LD_PRELOAD=" + kFailingCalls, "NO_TMPFILE=1"},
       {SIGINT, SIGTERM, SIGHUP}},
  };
  std::mt19937 random(20261224);
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.what);
    const RunOptions options = songexport_with(dir, mode.env, args);
    // How long a whole export takes, at its quickest of two.
    RunResult r;
    auto took = ProgramClock::duration::max();
    for (int time = 0; time < 2; ++time) {
      write_file(dir.file("out.wav"), "old");
      const auto start = ProgramClock::now();
      r = run_program(env_binary(), options);
      took = std::min(took, ProgramClock::now() - start);
      ASSERT_EQ(r.exit_status, 0) << r.err;
      ASSERT_TRUE(read_file(dir.file("out.wav")) == whole);
    }
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    int killed = 0;
    constexpr int kTrials = 24;
    for (int trial = 0; trial < kTrials; ++trial) {
      write_file(dir.file("out.wav"), "old");
      const int sig = mode.signals[trial % mode.signals.size()];
      RunningProgram program(env_binary(), options);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      program.kill(sig);
      r = program.finish();
      SCOPED_TRACE("trial " + std::to_string(trial) + ", signal " +
                   std::to_string(sig));
      if (r.signal == sig) {
        ++killed;
      } else {
        EXPECT_EQ(r.exit_status, 0) << r.err;
      }
      EXPECT_EQ(directory_entries(dir.path()),
                (std::vector<std::string>{"SONG1.DAT", "out.wav"}));
      const std::optional<std::string> out = read_file(dir.file("out.wav"));
      EXPECT_TRUE(out == "old" || out == whole)
          << out.value_or("(none)").size() << " bytes";
    }
    EXPECT_GE(killed, kTrials / 4);  // most moments fall within a run
  }
}

// A write or a seek that fails anywhere, down to the audio library's last
// rewrite of the header, ends the export with status 3, OUT as it was and
// no temporary file. One cut short by a signal (EINTR) is made again.
TEST(SongexportOutput, FailedWriteOrSeekAnywhereKeepsTheOldOut) {
  TempDir marks;
  const std::string mark = marks.file("failed");
  for (const char* out :
       {"out.wav", "out.flac", "out.mid", "out.abc", "out.musicxml"}) {
    TempDir dir;
    write_song(dir, kAudioTune);
    const std::vector<std::string> args = {"--map",  "#=F#4", "--map",
                                           "z=rest", "-o",    out};
    ASSERT_EQ(songexport(dir, args).exit_status, 0);
    const std::optional<std::string> whole = read_file(dir.file(out));
    // lseek(2) does not wait, so a signal never cuts it short.
    const struct {
      const char* call;
      int error;
    } failures[] = {{"write", ENOSPC}, {"write", EINTR}, {"lseek", EIO}};
    for (const auto [call, error] : failures) {
      int at = 1;
      for (; at < 1000; ++at) {
        SCOPED_TRACE(std::string(out) + ": " + call + " " + std::to_string(at) +
                     " fails with " + std::strerror(error));
        write_file(dir.file(out), "old");
        ::unlink(mark.c_str());
        RunResult r =
            run_program(env_binary(),
                        songexport_with(dir,
                                        {"LD_PRELOAD=" + kFailingCalls,
                                         std::string("FAIL_CALL=") + call,
                                         "FAIL_AT=" + std::to_string(at),
                                         "FAIL_ERRNO=" + std::to_string(error),
                                         "FAIL_MARK=" + mark},
                                        args));
        EXPECT_EQ(directory_entries(dir.path()),
                  (std::vector<std::string>{"SONG1.DAT", out}));
        if (!read_file(mark)) {  // past the last call
          EXPECT_EQ(r.exit_status, 0) << r.err;
          break;
        }
        if (error == EINTR) {
          EXPECT_EQ(r.exit_status, 0) << r.err;
          EXPECT_TRUE(read_file(dir.file(out)) == whole);
        } else {
          EXPECT_EQ(r.exit_status, 3);
          EXPECT_EQ(r.err, "songexport: cannot write " + std::string(out) +
                               ": " + std::strerror(error) + "\n");
          EXPECT_EQ(read_file(dir.file(out)), "old");
        }
      }
      EXPECT_LT(at, 1000);
    }
  }
}

}  // namespace
}  // namespace songentry
