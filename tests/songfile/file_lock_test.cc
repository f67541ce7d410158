// The wait for another process's lock, in memory: how long it pauses, what
// the user is told and when, and how a stop signal ends it.
#include "songfile/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_system.h"

namespace songentry {
namespace {

using std::chrono::milliseconds;

struct Wait {
  FakeDiskFile file;
  FakeLockWaiter waiter;
  std::vector<std::string> told;
  int stop_signal = 0;
  std::string reason;

  Lock run(LockKind kind = LockKind::kExclusive) {
    return lock_whole_file(
        file, waiter, kind, "SONG1.DAT",
        [this](const std::string& message) { told.push_back(message); },
        &stop_signal, &reason);
  }
};

TEST(LockWait,
     PausesGrowToFiftyMillisecondsAndTheHolderIsToldOnceAfterASecond) {
  Wait wait;
  wait.file.lock.assign(60, TryLock::kBusy);
  EXPECT_EQ(wait.run(), Lock::kTaken);
  ASSERT_EQ(wait.waiter.pauses.size(), 60u);
  const std::vector<milliseconds> first = {
      milliseconds(1),  milliseconds(2),  milliseconds(4),  milliseconds(8),
      milliseconds(16), milliseconds(32), milliseconds(50), milliseconds(50)};
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(wait.waiter.pauses[i], first[i]) << "pause " << i;
  }
  // 1 + 2 + ... + 32 = 63 ms, then 50 ms each: a second has passed after
  // the 26th pause, so the 27th attempt is followed by the message.
  EXPECT_EQ(wait.told, std::vector<std::string>{
                           "waiting for process 4242 to finish writing "
                           "SONG1.DAT"});
  EXPECT_TRUE(wait.file.locked);
}

TEST(LockWait, WhatEachAttemptGives) {
  struct Case {
    const char* what;
    std::vector<TryLock> attempts;
    size_t stop_at;
    long holder_pid;
    Lock result;
    std::vector<std::string> told;
    int stop_signal;
  } cases[] = {
      {"free at once", {TryLock::kTaken}, 0, 4242, Lock::kTaken, {}, 0},
      {"no locks on this file system",
       {TryLock::kUnsupported},
       0,
       4242,
       Lock::kUnsupported,
       {},
       0},
      {"the lock call fails",
       {TryLock::kBusy, TryLock::kFailed},
       0,
       4242,
       Lock::kFailed,
       {},
       0},
      {"a stop signal before a second",
       std::vector<TryLock>(100, TryLock::kBusy),
       3,
       4242,
       Lock::kStopped,
       {},
       2},
      {"a stop signal after the message",
       std::vector<TryLock>(100, TryLock::kBusy),
       40,
       0,
       Lock::kStopped,
       {"waiting for another process to finish with SONG1.DAT"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wait wait;
    wait.file.lock = c.attempts;
    wait.file.holder_pid = c.holder_pid;
    wait.waiter.stop_at = c.stop_at;
    EXPECT_EQ(wait.run(), c.result);
    EXPECT_EQ(wait.told, c.told);
    EXPECT_EQ(wait.stop_signal, c.stop_signal);
    if (c.stop_at != 0) {
      EXPECT_EQ(wait.waiter.pauses.size(), c.stop_at);
    }
  }
}

}  // namespace
}  // namespace songentry
