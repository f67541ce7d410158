// The snapshot a reader of the song file takes, in memory: how far it reads
// under each answer of the lock, and what a writer appending afterwards
// changes (nothing, but for a stream or a file without locks).
#include "songfile/song_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_system.h"

namespace songentry {
namespace {

const std::string kBefore = stored_records({{'C', 0.5f}, {'D', 2}});
// What another run appends once the reader has begun.
const std::string kLate = stored_records({{'E', 1}});

// A reader of a FakeDiskFile that holds kBefore.
struct Reader {
  explicit Reader(bool stream = false)
      : snapshot(
            file, waiter, "SONG1.DAT",
            [this](const std::string& message) { told.push_back(message); },
            stream) {
    file.bytes = kBefore;
  }

  // Reads in pieces of 3 bytes to the end, or to a failure (*err set); the
  // writer appends kLate after the first piece.
  std::string read_all(std::string* err) {
    std::string bytes;
    char buffer[3];
    for (;;) {
      const long n = snapshot.read(buffer, sizeof buffer, err);
      if (n <= 0) return n < 0 ? "failed: " + bytes : bytes;
      if (bytes.empty()) file.bytes += kLate;
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }

  FakeDiskFile file;
  FakeLockWaiter waiter;
  std::vector<std::string> told;
  SongSnapshot snapshot;
};

TEST(SongSnapshot, HowFarEachAnswerOfTheLockReads) {
  const std::string kInterrupted =
      "interrupted while waiting for another process to finish with "
      "SONG1.DAT";
  struct Case {
    const char* what;
    bool stream;
    std::vector<TryLock> lock;
    size_t stop_at;
    bool read_fails;
    std::string read;
    std::string error;
    size_t lock_attempts;
    std::vector<std::string> told;
  } cases[] = {
      {"taken at once", false, {TryLock::kTaken}, 0, false, kBefore, "", 1, {}},
      {"busy a while, then taken",
       false,
       {TryLock::kBusy, TryLock::kBusy, TryLock::kTaken},
       0,
       false,
       kBefore,
       "",
       3,
       {}},
      {"busy over a second: the holder is told",
       false,
       std::vector<TryLock>(40, TryLock::kBusy),
       0,
       false,
       kBefore,
       "",
       41,
       {"waiting for process 4242 to finish writing SONG1.DAT"}},
      {"no locks on this file system: read to the end",
       false,
       {TryLock::kUnsupported},
       0,
       false,
       kBefore + kLate,
       "",
       1,
       {}},
      {"the lock fails",
       false,
       {TryLock::kFailed},
       0,
       false,
       "failed: ",
       "cannot lock SONG1.DAT: Input/output error",
       1,
       {}},
      {"a stop signal during the wait",
       false,
       std::vector<TryLock>(100, TryLock::kBusy),
       3,
       false,
       "failed: ",
       kInterrupted,
       3,
       {}},
      {"a read fails",
       false,
       {TryLock::kTaken},
       0,
       true,
       "failed: ",
       "cannot read SONG1.DAT: Input/output error",
       1,
       {}},
      {"a stream: read to its end, never locked",
       true,
       {TryLock::kFailed},
       0,
       false,
       kBefore + kLate,
       "",
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader reader(c.stream);
    reader.file.lock = c.lock;
    reader.file.read_fails = c.read_fails;
    reader.waiter.stop_at = c.stop_at;
    std::string err;
    EXPECT_EQ(hex_bytes(reader.read_all(&err)), hex_bytes(c.read));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(reader.file.lock_kinds,
              std::vector<LockKind>(c.lock_attempts, LockKind::kShared));
    EXPECT_FALSE(reader.file.locked);
    EXPECT_EQ(reader.told, c.told);
    EXPECT_EQ(reader.snapshot.stop_signal(), c.stop_at != 0 ? 2 : 0);
  }
}

// The size is learnt once, at the first read: a second pass reads the same
// bytes, whatever was appended since, and asks for no lock again.
TEST(SongSnapshot, TheSizeIsLearntOnceAndARewindKeepsIt) {
  Reader reader;
  // Each time the size is asked, another piece arrives: the first with the
  // snapshot, the second only if it were asked again.
  reader.file.arrivals = {kLate, kLate};
  std::string err;
  EXPECT_EQ(hex_bytes(reader.read_all(&err)), hex_bytes(kBefore + kLate));
  ASSERT_TRUE(reader.snapshot.rewind());
  reader.file.bytes += kLate;
  EXPECT_EQ(hex_bytes(reader.read_all(&err)), hex_bytes(kBefore + kLate));
  EXPECT_EQ(err, "");
  EXPECT_EQ(reader.file.arrivals.size(), 1u);
  EXPECT_EQ(reader.file.lock_kinds.size(), 1u);

  Reader stream(true);
  EXPECT_FALSE(stream.snapshot.rewind());
}

// A caller that takes the snapshot before the first read (to hold the stop
// signals around it) changes nothing of what is read.
TEST(SongSnapshot, TakenBeforeTheFirstRead) {
  Reader reader;
  std::string err;
  ASSERT_TRUE(reader.snapshot.take(&err));
  EXPECT_TRUE(reader.snapshot.taken());
  reader.file.bytes += kLate;
  EXPECT_EQ(hex_bytes(reader.read_all(&err)), hex_bytes(kBefore));
  EXPECT_EQ(reader.file.lock_kinds.size(), 1u);
}

}  // namespace
}  // namespace songentry
