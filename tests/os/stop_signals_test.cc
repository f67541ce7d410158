#include "os/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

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
