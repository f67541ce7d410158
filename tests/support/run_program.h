// Runs a program the way its users do: in a directory of its own, with
// bytes on standard input (or a pipe that stays open), under a file size
// limit or another user if asked, or at a pseudo-terminal. Every run has a
// deadline, after which the program is killed, so a test never hangs.
#ifndef SONGENTRY_TESTS_RUN_PROGRAM_H_
#define SONGENTRY_TESTS_RUN_PROGRAM_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace songentry {

// A new directory from mkdtemp, removed with everything in it at the end,
// whatever permissions a test left on it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// The whole content of a file, or nothing if it cannot be read (missing).
std::optional<std::string> read_file(const std::string& path);
// Creates or replaces a file; throws on failure.
void write_file(const std::string& path, std::string_view bytes);
// What stat(2) says of `path`; a test failure, and zeros, where it fails.
struct stat stat_of(const std::string& path);
// The names in a folder, "." and ".." left out, so that a stray file shows;
// none if it cannot be read.
std::set<std::string> names_in(const std::string& folder);

// The full path of `name` in PATH, if it is there.
std::optional<std::string> find_in_path(std::string_view name);

using ProgramClock = std::chrono::steady_clock;

// Whether the programs under test are built with AddressSanitizer (as the
// tests are), whose quarantine holds freed memory for a while, so that a
// program's peak memory grows with the work it does.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  std::string cwd = ".";
  // Standard input, through a pipe. What fits in the pipe is in it before
  // the program starts, so the program's first read takes all of that.
  std::string input;
  // Keeps the pipe open after `input` until RunningProgram::finish(), so
  // that the program meanwhile waits for more.
  bool hold_input_open = false;
  // When set, the capacity of the input pipe (F_SETPIPE_SZ): the program
  // then reads at most about this many bytes at a time.
  std::optional<int> input_pipe_size;
  // Leaves the program's end of the input or output pipe in non-blocking
  // mode, as some launchers and crashed tools do.
  bool nonblocking_input = false;
  bool nonblocking_output = false;
  std::optional<mode_t> umask;
  // RLIMIT_FSIZE for the program, with SIGXFSZ ignored.
  std::optional<rlim_t> file_size_limit;
  // Runs the program as uid and gid 65534 with no supplementary groups,
  // through `setpriv` (which must be in PATH; see find_in_path).
  bool as_nobody = false;
  // Standard descriptors (0, 1, 2) to close in the program, as a shell
  // does for "<&-" or ">&-".
  std::vector<int> closed_descriptors;
  std::chrono::milliseconds timeout{60'000};
};

struct RunResult {
  bool timed_out = false;  // killed at the deadline
  int exit_status = -1;    // when the program exited
  int signal = 0;          // when a signal ended it
  std::string out;         // standard output (or the terminal's screen)
  std::string err;         // standard error
  long max_rss_kib = 0;    // the program's peak resident memory
};

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Holds an fcntl(2) lock of `type` (F_RDLCK or F_WRLCK) on the whole of
// the file at `path`, created when missing, as another run (or any
// program) does. Closing the descriptor, at release() or at the end, drops
// it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path, short type = F_WRLCK);
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // Whether the lock was granted.
  bool ok() const { return ok_; }
  // Appends `bytes` while the lock is held, as the run holding it would.
  bool write(std::string_view bytes);
  void release();

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A program started with pipes on its standard input, output and error.
class RunningProgram {
 public:
  // Starts `binary`; throws std::system_error if it cannot be started.
  RunningProgram(const std::string& binary, const RunOptions& options);
  // Kills and reaps the program if it still runs.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Feeds input and collects output until `ready` holds for the standard
  // output so far. False if the program closed its output or the deadline
  // passed first.
  bool wait_for_output(const std::function<bool(std::string_view)>& ready);
  // The same for the standard error so far.
  bool wait_for_error(const std::function<bool(std::string_view)>& ready);
  // Adds `more` to the input (which must be held open) and writes what
  // fits in the pipe now.
  void feed(std::string_view more);
  // Feeds input and collects output, without waiting for either, until
  // `until`: the program runs as with a fast producer on its input.
  void run_until(ProgramClock::time_point until);
  void kill(int signal);
  // Waits, without reaping it, until the program has ended.
  bool wait_until_ended();
  // How many input bytes the program has taken from the pipe so far.
  size_t input_taken() const;
  pid_t pid() const { return pid_; }
  // Feeds the rest of the input, collects all output and reaps the program,
  // killing it at the deadline.
  RunResult finish();

 private:
  // One poll round, waiting at most `max_ms` (-1: up to the deadline);
  // false at the deadline.
  bool pump(int max_ms = -1);
  void write_input();

  pid_t pid_ = -1;
  ProgramClock::time_point deadline_;
  std::string input_;
  size_t input_written_ = 0;
  bool hold_input_open_;
  Fd in_, out_, err_;
  RunResult result_;
};

// Runs `binary` to the end.
RunResult run_program(const std::string& binary, const RunOptions& options);

// GNU time, which measures a program's peak memory from a small process of
// its own: a program the test process starts counts, until its exec, the
// pages it shares with the test, so RunResult::max_rss_kib holds the test's
// own memory too.
inline constexpr char kGnuTime[] = "/usr/bin/time";
// `binary` and `args` as arguments for kGnuTime, which then adds a last
// line to standard error.
std::vector<std::string> under_gnu_time(const std::string& binary,
                                        std::vector<std::string> args);
// Takes the line under_gnu_time added off r->err: the program's peak
// resident memory in KiB, or -1 where there is none.
long take_gnu_time_peak(RunResult* r);

// The run most program tests make: in `dir`, where the program finds the
// song file (song_path), with `args` after the program's name, `input` on
// standard input, and the umask most users have (022), so that the modes
// of the files it makes do not hang on the test runner's.
RunOptions options_in(const TempDir& dir, std::vector<std::string> args = {},
                      std::string input = "");
// Runs `binary` to the end with options_in(dir, args, input).
RunResult run_in(const TempDir& dir, const std::string& binary,
                 std::vector<std::string> args = {}, std::string input = "");

// The song file the programs use when none is named: SONG1.DAT in the
// folder they run in.
std::string song_path(const TempDir& dir);
// The song file's bytes in hex (support/bits.h), or "(missing)".
std::string song_hex(const TempDir& dir);

// A program at a pseudo-terminal of its own, from forkpty. The terminal
// neither echoes what is typed nor turns "\n" into "\r\n" on output, so its
// screen holds exactly the bytes that the program wrote. Standard error goes
// to the screen too.
class TerminalProgram {
 public:
  TerminalProgram(const std::string& binary, const std::string& cwd,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60),
                  const std::vector<std::string>& args = {});
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  // Types `keys` at the terminal.
  void type(std::string_view keys);
  // Reads the screen until `ready` holds for it. False if the program
  // closed the terminal or the deadline passed first.
  bool wait_for_screen(const std::function<bool(std::string_view)>& ready);
  const std::string& screen() const { return screen_; }
  void kill(int signal);
  // Reads the screen until the program closes the terminal and reaps the
  // program, killing it at the deadline.
  RunResult finish();

 private:
  bool read_screen();  // one poll round; false at the end or the deadline

  pid_t pid_ = -1;
  ProgramClock::time_point deadline_;
  Fd master_;
  bool closed_ = false;
  std::string screen_;
};

}  // namespace songentry

#endif  // SONGENTRY_TESTS_RUN_PROGRAM_H_
