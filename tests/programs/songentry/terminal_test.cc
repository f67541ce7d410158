// The built programs with a person at the terminal, with standard streams
// that another program left in non-blocking mode, and with arguments and
// file names that hold control bytes.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bits.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongentry = SONGENTRY_BINARY;
const std::string kSonglist = SONGLIST_BINARY;

const std::string kLetter = "\nEnter letter: ";
const std::string kDelay = "\nEnter delay: ";
const std::string kAnother = "\nEnter another note (y/n)? ";
const std::string kNote = kLetter + kDelay + kAnother;
const std::string kEndOfInput = "\x04";  // Ctrl-D

// Stored records.
const std::string kC05 = "43 00 00 00 3F";
const std::string kC2 = "43 00 00 00 40";
const std::string kC1 = "43 00 00 80 3F";
const std::string kD3 = "44 00 00 40 40";

std::string joined(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& record : records) {
    text += (text.empty() ? "" : " ") + record;
  }
  return text;
}

std::string bad_delay(int note, const std::string& found) {
  return "songentry: expected a number for the delay of note " +
         std::to_string(note) + ", found \"" + found + "\"; try again\n";
}

// One step of a session at the terminal: what is typed once the screen
// ends with `after`.
struct Step {
  std::string after;
  std::string keys;
};

struct Session {
  const char* what;
  std::vector<Step> steps;
  std::string screen;  // the whole screen at the end (standard error too)
  int status;
  std::vector<std::string> stored;
  // Short where a run that waits for more input would be the fault.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

std::function<bool(std::string_view)> ends_with(const std::string& text) {
  return [&text](std::string_view screen) {
    return screen.size() >= text.size() &&
           screen.substr(screen.size() - text.size()) == text;
  };
}

void run_session(const Session& s) {
  SCOPED_TRACE(s.what);
  TempDir dir;
  TerminalProgram program(kSongentry, dir.path(), s.timeout);
  for (const Step& step : s.steps) {
    ASSERT_TRUE(program.wait_for_screen(ends_with(step.after)))
        << "waiting for \"" << step.after << "\", screen: " << program.screen();
    program.type(step.keys);
  }
  RunResult r = program.finish();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, s.screen);
  EXPECT_EQ(r.exit_status, s.status);
  EXPECT_EQ(song_hex(dir), joined(s.stored));
}

TEST(Terminal, MistypedDelayIsAskedAgain) {
  const Session sessions[] = {
      {"reported, asked again, stored",
       {{kLetter, "C\n"},
        {kDelay, "o.5\n"},
        {kDelay, "2\n"},
        {kAnother, "n\n"}},
       kLetter + kDelay + bad_delay(1, "o.5") + kDelay + kAnother,
       0,
       {kC2}},
      {"two bad tries in a row",
       {{kLetter, "C\n"},
        {kDelay, "oops\n"},
        {kDelay, "\x01[7mX\n"},
        {kDelay, "1\n"},
        {kAnother, "n\n"}},
       kLetter + kDelay + bad_delay(1, "oops") + kDelay +
           bad_delay(1, "\\x01[7mX") + kDelay + kAnother,
       0,
       {kC1}},
      {"the rest of the bad line is not read",
       {{kLetter, "C\n"},
        {kDelay, "oops 7\n"},
        {kDelay, "2\n"},
        {kAnother, "n\n"}},
       kLetter + kDelay + bad_delay(1, "oops") + kDelay + kAnother,
       0,
       {kC2}},
      {"a later note, the notes before kept",
       {{kLetter, "C 1 y\n"},
        {kLetter, "D\n"},
        {kDelay, "x\n"},
        {kDelay, "3 n\n"}},
       kNote + kLetter + kDelay + bad_delay(2, "x") + kDelay + kAnother + "\n",
       0,
       {kC1, kD3}},
      {"a bad try, then the end of input",
       {{kLetter, "C\n"}, {kDelay, "abc\n"}, {kDelay, kEndOfInput}},
       kLetter + kDelay + bad_delay(1, "abc") + kDelay + "\n" +
           "songentry: standard input ended before the delay of note 1; it "
           "was not stored\n",
       1,
       {}},
  };
  for (const Session& s : sessions) run_session(s);
}

// An arrow or a function key typed at a prompt is no letter, number or
// answer: its bytes are dropped, and the first time songentry says so once.
TEST(Terminal, KeysThatAreNotCharactersAreIgnored) {
  const std::string told =
      "songentry: keys other than letters and numbers (arrows, function "
      "keys) are ignored\n";
  const Session sessions[] = {
      {"an arrow for the letter, then the letter",
       {{kLetter, "\x1b[A\n"},
        {told, "C\n"},
        {kDelay, "1\n"},
        {kAnother, "n\n"}},
       kLetter + told + kDelay + kAnother,
       0,
       {kC1}},
      {"keys inside the delay and the answer, told once",
       {{kLetter, "C\n"},
        {kDelay, "\x1bOP0\x1b[D.5\x1b[15~\n"},
        {kAnother, "\x1b[1;5Cy\n"},
        {kLetter, "D 3 n\n"}},
       kLetter + kDelay + told + kAnother + kNote + "\n",
       0,
       {kC05, kD3}},
      {"a line of keys typed without Enter, then the end of input",
       {{kLetter, "\x1b[B" + kEndOfInput}, {told, kEndOfInput}},
       kLetter + "\n" + told,
       0,
       {}},
  };
  for (const Session& s : sessions) run_session(s);
}

// The shell's prompt must start on a line of its own.
TEST(Terminal, EndOfInputAtAPromptEndsItsLine) {
  const Session sessions[] = {
      {"at the letter", {{kLetter, kEndOfInput}}, kLetter + "\n", 0, {}},
      {"at the delay",
       {{kLetter, "C\n"}, {kDelay, kEndOfInput}},
       kLetter + kDelay + "\n" +
           "songentry: standard input ended before the delay of note 1; it "
           "was not stored\n",
       1,
       {}},
      {"at the answer",
       {{kLetter, "C 1\n"}, {kAnother, kEndOfInput}},
       kNote + "\n",
       0,
       {kC1}},
      {"an answer typed ends its own line",
       {{kLetter, "C 1\n"}, {kAnother, "n\n"}},
       kNote,
       0,
       {kC1}},
  };
  for (const Session& s : sessions) run_session(s);
}

// Whatever the program leaves after its own prompt, or after a line typed
// without Enter, is ended: the shell's prompt, or a message, must start a
// line of its own.
TEST(Terminal, LeavesNoLineOpenForWhatFollows) {
  const Session sessions[] = {
      {"a whole note typed ahead on one line",
       {{kLetter, "C 0.5 n\n"}},
       kNote + "\n",
       0,
       {kC05}},
      {"an answer typed without Enter",
       {{kLetter, "C 1\n"}, {kAnother, "n" + kEndOfInput}},
       kNote + "\n",
       0,
       {kC1}},
      {"a bad delay typed ahead with the letter",
       {{kLetter, "C oops\n"}, {kDelay, "2\n"}, {kAnother, "n\n"}},
       kLetter + kDelay + "\n" + bad_delay(1, "oops") + kDelay + kAnother,
       0,
       {kC2}},
      {"a bad delay typed without Enter",
       {{kLetter, "C\n"},
        {kDelay, "x" + kEndOfInput},
        {kDelay, "2\n"},
        {kAnother, "n\n"}},
       kLetter + kDelay + "\n" + bad_delay(1, "x") + kDelay + kAnother,
       0,
       {kC2}},
  };
  for (const Session& s : sessions) run_session(s);
}

// Ctrl-D after a delay typed without Enter hands the number over; the
// second one ends the input, and with it the run: the note is kept.
TEST(Terminal, EndOfInputKeyTwiceAfterADelayEndsTheRun) {
  const Session sessions[] = {
      {"a delay",
       {{kLetter, "C\n"}, {kDelay, "0.5" + kEndOfInput + kEndOfInput}},
       kNote + "\n",
       0,
       {kC05},
       std::chrono::seconds(5)},
      {"a whole note",
       {{kLetter, "C 1" + kEndOfInput + kEndOfInput}},
       kNote + "\n",
       0,
       {kC1},
       std::chrono::seconds(5)},
      {"a bad delay is not asked again once the input has ended",
       {{kLetter, "C 1e" + kEndOfInput + kEndOfInput}},
       kLetter + kDelay + "\n" +
           "songentry: expected a number for the delay of note 1, found "
           "\"1e\"; it was not stored\n",
       1,
       {},
       std::chrono::seconds(5)},
  };
  for (const Session& s : sessions) run_session(s);
}

// Runs the test and the programs it starts on one CPU, so that the program
// that writes to the terminal makes way at once for the test that reads it.
class OneCpu {
 public:
  OneCpu() {
    CPU_ZERO(&saved_);
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
  }
  ~OneCpu() {
    if (pinned_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

// A person may end the program the moment the question shows: by then the
// note it follows is on the disk. Each trial kills the program with SIGKILL
// as soon as the question is on the screen.
TEST(Terminal, NoteIsStoredBeforeTheQuestionAfterIt) {
  constexpr int kTrials = 500;
  OneCpu one_cpu;
  int missing = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    TempDir dir;
    {
      TerminalProgram program(kSongentry, dir.path(), std::chrono::seconds(10));
      // The program keeps the usual priority, the test takes a higher one
      // where it may (as root): it is woken the moment the program writes.
      const bool raised = ::setpriority(PRIO_PROCESS, 0, -10) == 0;
      ASSERT_TRUE(program.wait_for_screen(ends_with(kLetter)));
      program.type("C 1\n");
      ASSERT_TRUE(program.wait_for_screen(ends_with(kAnother)))
          << program.screen();
      if (raised) ::setpriority(PRIO_PROCESS, 0, 0);
    }  // killed and reaped here
    if (song_hex(dir) != kC1) ++missing;
  }
  EXPECT_EQ(missing, 0) << "of " << kTrials << " trials";
}

// The same when the note's append must wait for another run's lock: the
// question shows only once the note is stored.
TEST(Terminal, NoteIsStoredBeforeTheQuestionWhenTheAppendWaits) {
  for (int trial = 0; trial < 5; ++trial) {
    TempDir dir;
    const std::string song = dir.file("SONG1.DAT");
    {
      TerminalProgram program(kSongentry, dir.path(), std::chrono::seconds(10));
      ASSERT_TRUE(program.wait_for_screen(ends_with(kLetter)));
      // Taken after the program's check at its start, as another run would.
      Fd held(::open(song.c_str(), O_RDWR));
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(held.get(), F_SETLK, &lock), 0);
      program.type("C 1\n");
      std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.reset();  // closing it drops the lock
      });
      const bool asked = program.wait_for_screen(ends_with(kAnother));
      release.join();
      ASSERT_TRUE(asked) << program.screen();
    }  // killed and reaped here
    EXPECT_EQ(song_hex(dir), kC1) << "trial " << trial;
  }
}

// Scripts must fail loudly: with piped input a bad delay ends the run.
TEST(Terminal, MistypedDelayInPipedInputEndsTheRun) {
  TempDir dir;
  RunResult r = run_in(dir, kSongentry, {}, "C 1 y D oops\n2\nn\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kNote + kLetter + kDelay);
  EXPECT_EQ(r.err,
            "songentry: expected a number for the delay of note 2, found "
            "\"oops\"; it was not stored\n");
  EXPECT_EQ(song_hex(dir), kC1);
}

// A read or write that would block waits instead of failing.
TEST(NonBlocking, InputFedSlowly) {
  TempDir dir;
  RunOptions options = options_in(dir);
  options.nonblocking_input = true;
  options.hold_input_open = true;
  RunningProgram program(kSongentry, options);
  const std::string pieces[] = {"C", " 1", " y\n", "C ", "2", " n\n"};
  for (const std::string& piece : pieces) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    program.feed(piece);
  }
  RunResult r = program.finish();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kNote + kNote);
  EXPECT_EQ(song_hex(dir), joined({kC1, kC2}));
}

TEST(NonBlocking, OutputReadSlowly) {
  // Far more prompts than a pipe holds, all of them written while no one
  // reads the pipe.
  constexpr int kNotes = 20000;
  std::string input;
  for (int i = 1; i < kNotes; ++i) input += "C 1 y\n";
  input += "C 1 n\n";
  TempDir dir;
  RunOptions options = options_in(dir, {}, input);
  options.nonblocking_output = true;
  RunningProgram program(kSongentry, options);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RunResult r = program.finish();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.size(), kNote.size() * kNotes);
  EXPECT_EQ(read_file(dir.file("SONG1.DAT")).value_or("").size(), 5u * kNotes);

  options.args = {dir.file("SONG1.DAT")};
  options.input.clear();
  RunningProgram lister(kSonglist, options);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RunResult listed = lister.finish();
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_EQ(listed.out.size(), std::string("C 1\n").size() * kNotes);
}

// Every message is one line of printable ASCII, whatever bytes the
// arguments, file names or input hold.
TEST(Messages, HostileBytesAreEscaped) {
  struct Case {
    const std::string& program;
    std::vector<std::string> args;
    std::string shown;  // the argument as the message must show it
  };
  const Case cases[] = {
      {kSongentry, {"\x1b[7mX"}, "\\x1B[7mX"},
      {kSongentry, {"--", "a\nb"}, "a\\x0Ab"},
      {kSongentry,
       {"\x9b"
        "31m\x07"},
       "\\x9B31m\\x07"},
      {kSonglist, {"bad\nname"}, "bad\\x0Aname"},
      {kSonglist, {"--\x1b]0;title\x07"}, "--\\x1B]0;title\\x07"},
      {kSonglist, {"a", "\r\x7f"}, "\\x0D\\x7F"},
      {kSonglist, {"it's \"quoted\"\\"}, "it's \\\"quoted\\\"\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex_bytes(c.args.back()));
    TempDir dir;
    RunResult r = run_in(dir, c.program, c.args);
    EXPECT_NE(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    for (size_t i = 0; i + 1 < r.err.size(); ++i) {
      auto byte = static_cast<unsigned char>(r.err[i]);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F)
          << "byte " << hex_bytes(r.err.substr(i, 1)) << " at " << i << " of "
          << r.err;
    }
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace songentry
