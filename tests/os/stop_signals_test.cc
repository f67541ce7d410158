#include "os/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace songentry {
namespace {

bool blocked(int sig) {
  sigset_t mask;
  sigemptyset(&mask);
  (void)::sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

bool pending(int sig) {
  sigset_t set;
  sigemptyset(&set);
  (void)::sigpending(&set);
  return sigismember(&set, sig) == 1;
}

// A hold inside another leaves the signals held when it ends, and one that
// begins while the outer hold lets them through holds them itself.
TEST(HeldStopSignals, NestedHoldsKeepTheSignalsAsTheOuterOneSays) {
  ASSERT_FALSE(blocked(SIGTERM));
  {
    HeldStopSignals outer;
    EXPECT_TRUE(blocked(SIGTERM));
    {
      HeldStopSignals inner;
      EXPECT_TRUE(blocked(SIGINT));
    }
    EXPECT_TRUE(blocked(SIGTERM));
    outer.let_through();
    EXPECT_FALSE(blocked(SIGTERM));
    {
      HeldStopSignals inner;
      EXPECT_TRUE(blocked(SIGTERM));
      inner.let_through();
      EXPECT_FALSE(blocked(SIGTERM));
      inner.hold_again();
      EXPECT_TRUE(blocked(SIGTERM));
    }
    EXPECT_FALSE(blocked(SIGTERM));
    outer.hold_again();
    EXPECT_TRUE(blocked(SIGHUP));
    {
      HeldStopSignals inner;
      // Let through to what it began with: held.
      inner.let_through();
      EXPECT_TRUE(blocked(SIGTERM));
    }
    EXPECT_TRUE(blocked(SIGQUIT));
  }
  EXPECT_FALSE(blocked(SIGTERM));
}

// A stop signal that comes during an inner hold waits for the outer one.
TEST(HeldStopSignals, ASignalDuringAnInnerHoldWaitsForTheOuterOne) {
  HeldStopSignals outer;
  {
    HeldStopSignals inner;
    ASSERT_EQ(::raise(SIGTERM), 0);
  }
  EXPECT_TRUE(pending(SIGTERM));
  // Taken here, so that the outer hold's end does not end the test.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  const struct timespec now = {0, 0};
  EXPECT_EQ(::sigtimedwait(&term, nullptr, &now), SIGTERM);
}

// How a child that gives two new files to RemovedOnStop, one inside the
// other, then gets `sig` (held first, when `held`), ends; and whether the
// files are left.
struct Ending {
  int signal = 0;  // that ended it, or 0
  bool outer_left = false;
  bool inner_left = false;
};

Ending end_of_child(int sig, bool held, bool ignored) {
  char folder[] = "/tmp/removed-on-stop-XXXXXX";
  EXPECT_NE(::mkdtemp(folder), nullptr);
  const std::string outer = std::string(folder) + "/outer";
  const std::string inner = std::string(folder) + "/inner";
  const pid_t child = ::fork();
  if (child == 0) {
    if (ignored) (void)::signal(sig, SIG_IGN);
    for (const std::string& file : {outer, inner}) {
      ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    {
      RemovedOnStop removed_outer(outer);
      RemovedOnStop removed_inner(inner);
      HeldStopSignals hold;
      if (!held) hold.let_through();
      ::raise(sig);
    }
    // Past the hold: the signal was ignored, or (a fault) left alone.
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  Ending ending;
  ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ending.outer_left = ::access(outer.c_str(), F_OK) == 0;
  ending.inner_left = ::access(inner.c_str(), F_OK) == 0;
  ::unlink(outer.c_str());
  ::unlink(inner.c_str());
  ::rmdir(folder);
  return ending;
}

// A stop signal removes the files RemovedOnStop holds and ends the program
// as the signal does, at once or where a hold ends; one the program was
// started with ignored leaves both the program and the file be.
TEST(RemovedOnStop, AStopSignalRemovesTheFileAndEndsTheProgramAsItDoes) {
  for (const int sig : kStopSignals) {
    for (const bool held : {false, true}) {
      SCOPED_TRACE(std::to_string(sig) + (held ? " held" : ""));
      const Ending ending = end_of_child(sig, held, false);
      EXPECT_EQ(ending.signal, sig);
      EXPECT_FALSE(ending.outer_left);
      EXPECT_FALSE(ending.inner_left);
    }
  }
  const Ending ending = end_of_child(SIGHUP, false, true);
  EXPECT_EQ(ending.signal, 0);
  EXPECT_TRUE(ending.outer_left);
  EXPECT_TRUE(ending.inner_left);
}

// Once they end, the signals are handled as before.
TEST(RemovedOnStop, EndedItLeavesTheHandlingAsItWas) {
  struct sigaction before = {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  {
    RemovedOnStop outer("/nonexistent/outer");
    RemovedOnStop inner("/nonexistent/inner");
  }
  struct sigaction after = {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

RunOutcome outcome(ExitStatus status, std::vector<std::string> messages,
                   int stop_signal) {
  RunOutcome result;
  result.status = status;
  result.messages = std::move(messages);
  result.stop_signal = stop_signal;
  return result;
}

// Every run ends here: its messages first, in order, then the status, or
// the stop signal as it would have ended the program, even held or
// ignored (songexport ignores SIGPIPE, which a reader gone away ends it
// with).
TEST(EndRun, ReportsThenEndsAsTheStopSignalOrReturnsTheStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      std::exit(end_run(outcome(kExitFileError, {"first", "second"}, 0))),
      testing::ExitedWithCode(kExitFileError), "^first\nsecond\n$");
  EXPECT_EXIT(std::exit(end_run(outcome(kExitSuccess, {}, 0))),
              testing::ExitedWithCode(kExitSuccess), "^$");
  EXPECT_EXIT(
      {
        HeldStopSignals held;
        std::exit(end_run(outcome(kExitSuccess, {"stopped"}, SIGTERM)));
      },
      testing::KilledBySignal(SIGTERM), "^stopped\n$");
  EXPECT_EXIT(
      {
        ignore_fatal_write_signals();
        std::exit(end_run(outcome(kExitFileError, {}, SIGPIPE)));
      },
      testing::KilledBySignal(SIGPIPE), "^$");
}

}  // namespace
}  // namespace songentry
