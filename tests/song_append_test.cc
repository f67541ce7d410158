// Appends that fail part way leave the file as it was; a torn tail is cut
// off before anything is appended after it, and a damaged file is refused.
#include "song_append.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"

namespace songentry {
namespace {

TEST(SongAppend, EitherEveryByteLandsOrTheFileIsAsBefore) {
  const std::string kBefore = "olderrecor";  // two whole records
  const std::string kRecords = "0123456789";
  const std::string kNoSpace =
      "cannot write SONG1.DAT: No space left on device";
  struct Case {
    const char* what;
    size_t room;
    size_t max_write;
    bool truncate_fails;
    bool ok;
    std::string file;
    std::string error;
  } cases[] = {
      {"fits", 10, 100, false, true, kBefore + kRecords, ""},
      {"fits in short writes", 10, 3, false, true, kBefore + kRecords, ""},
      {"disk full at once", 0, 100, false, false, kBefore, kNoSpace},
      {"full after some bytes", 7, 100, false, false, kBefore, kNoSpace},
      {"full after some short writes", 7, 2, false, false, kBefore, kNoSpace},
      {"one byte short", 9, 100, false, false, kBefore, kNoSpace},
      {"cannot cut back", 7, 100, true, false, kBefore + "0123456",
       kNoSpace + "; cutting off the partly written records failed too: "
                  "Read-only file system"},
      // Nothing was written, so there is nothing to cut back.
      {"full at once, cannot cut back", 0, 100, true, false, kBefore, kNoSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSongFile song;
    song.disk.bytes = kBefore;
    song.disk.room = c.room;
    song.disk.max_write = c.max_write;
    song.disk.truncate_fails = c.truncate_fails;
    std::string err;
    EXPECT_EQ(song.append(kRecords, &err), c.ok);
    EXPECT_EQ(song.disk.bytes, c.file);
    EXPECT_EQ(err, c.error);
    EXPECT_FALSE(song.disk.locked) << "the lock is let go, whatever happened";
  }
}

// Stored records: 'C' 0.5 (5 bytes) and a record whose four delay bytes are
// all 0x0A (9 bytes: each is stored as 0D 0A).
const std::string kC05("\x43\x00\x00\x00\x3F", 5);
const std::string kAllLf = "A\r\n\r\n\r\n\r\n";
const std::string kD2("\x44\x00\x00\x00\x40", 5);

const std::string kNoLocks =
    "SONG1.DAT cannot be locked (No locks available); runs that append to "
    "it at the same time may mix up their notes";

std::string torn_notice(size_t offset, size_t removed) {
  return "SONG1.DAT: byte offset " + std::to_string(offset) +
         ": removed a torn record of " + std::to_string(removed) +
         (removed == 1 ? " byte" : " bytes") +
         " at the end of the file, left by a run stopped while writing";
}

// What the file holds when a run opens it, what the check does to it, and
// where the next records land.
TEST(SongAppend, CutsOffATornTailAndRefusesADamagedFile) {
  const std::string whole = kC05 + kAllLf;  // 14 bytes
  struct Case {
    std::string what;
    std::string before;
    bool ok;
    std::string after;  // the file once the run has appended kD2
    std::string notice;
    std::string error;
  };
  std::vector<Case> cases = {
      {"empty file", "", true, kD2, "", ""},
      {"ends on a record boundary", whole, true, whole + kD2, "", ""},
      {"a text file", "hello world\n", false, "hello world\n", "",
       "cannot add notes to SONG1.DAT: byte offset 5: a blank byte (0x20) "
       "where a note's letter should be; songentry never stores one, so the "
       "file is damaged or not a song file (songlist lists the notes before "
       "the damage)"},
      {"a stray line feed in the middle", kC05 + "\n" + kAllLf, false,
       kC05 + "\n" + kAllLf, "",
       "cannot add notes to SONG1.DAT: byte offset 5: a blank byte (0x0A) "
       "where a note's letter should be; songentry never stores one, so the "
       "file is damaged or not a song file (songlist lists the notes before "
       "the damage)"},
  };
  // A tail torn after every length of a 9-byte record but the last byte,
  // so inside each of its 0D 0A pairs and between them.
  for (size_t length = 1; length < 8; ++length) {
    cases.push_back({"torn after " + std::to_string(length) + " of 9 bytes",
                     whole + kAllLf.substr(0, length), true, whole + kD2,
                     torn_notice(whole.size(), length), ""});
  }
  // ... and of a 5-byte record with no line feed.
  for (size_t length = 1; length < 5; ++length) {
    cases.push_back({"torn after " + std::to_string(length) + " of 5 bytes",
                     kAllLf + kC05.substr(0, length), true, kAllLf + kD2,
                     torn_notice(kAllLf.size(), length), ""});
  }
  // Torn between the last 0D and its 0A: a record ending in 0x0D, which is
  // whole as far as anyone can tell. It is kept, and the records after it
  // read back as they were stored.
  cases.push_back({"torn inside the last 0D 0A", whole + kAllLf.substr(0, 8),
                   true, whole + kAllLf.substr(0, 8) + kD2, "", ""});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t max_read : {size_t{1}, size_t{3}, static_cast<size_t>(-1)}) {
      SCOPED_TRACE("reads of at most " + std::to_string(max_read));
      FakeSongFile song;
      song.disk.bytes = c.before;
      song.disk.max_read = max_read;
      std::string err;
      bool ok = song.open(&err) && song.append(kD2, &err);
      EXPECT_EQ(ok, c.ok);
      EXPECT_EQ(hex_bytes(song.disk.bytes), hex_bytes(c.after));
      EXPECT_EQ(song.notices, c.notice.empty()
                                  ? std::vector<std::string>{}
                                  : std::vector<std::string>{c.notice});
      EXPECT_EQ(err, c.error);
    }
  }
}

// Each check reads only what was added since the last one, and finds a
// tail that another run tore meanwhile, or damage another program wrote.
TEST(SongAppend, LaterAppendsCheckOnlyWhatOthersAdded) {
  FakeSongFile song;
  for (int i = 0; i < 1000; ++i) song.disk.bytes += kC05;
  std::string err;
  ASSERT_TRUE(song.open(&err)) << err;
  EXPECT_EQ(song.disk.bytes_read, 5000u);

  ASSERT_TRUE(song.append(kD2, &err)) << err;
  EXPECT_EQ(song.disk.bytes_read, 5000u) << "nothing was added by others";

  song.disk.bytes += kAllLf + kAllLf.substr(0, 4);  // another run, killed
  ASSERT_TRUE(song.append(kD2, &err)) << err;
  EXPECT_EQ(song.disk.bytes_read, 5000u + 13);
  EXPECT_EQ(song.notices, std::vector<std::string>{torn_notice(5005 + 9, 4)});
  EXPECT_EQ(song.disk.bytes.substr(5000), kD2 + kAllLf + kD2);

  song.disk.bytes += " ";  // something that is not a song file's
  EXPECT_FALSE(song.append(kD2, &err));
  EXPECT_NE(err.find("byte offset 5019: a blank byte (0x20)"),
            std::string::npos)
      << err;
  EXPECT_EQ(song.disk.bytes.substr(5000), kD2 + kAllLf + kD2 + " ");

  // A file cut shorter than it was is read again from the start.
  FakeSongFile other;
  other.disk.bytes = kC05 + kC05;
  ASSERT_TRUE(other.open(&err));
  other.disk.bytes = "x";
  ASSERT_TRUE(other.append(kD2, &err)) << err;
  EXPECT_EQ(other.disk.bytes, kD2);
}

TEST(SongAppend, FailuresOfTheCheck) {
  {
    SCOPED_TRACE("the file cannot be read");
    FakeSongFile song;
    song.disk.bytes = kC05;
    song.disk.read_fails = true;
    std::string err;
    EXPECT_FALSE(song.open(&err));
    EXPECT_EQ(err, "cannot read SONG1.DAT: Input/output error");
    EXPECT_EQ(song.disk.bytes, kC05);
  }
  {
    SCOPED_TRACE("the torn tail cannot be cut off");
    FakeSongFile song;
    song.disk.bytes = kC05 + "ab";
    song.disk.truncate_fails = true;
    std::string err;
    EXPECT_FALSE(song.open(&err));
    EXPECT_EQ(err,
              "cannot cut off the torn record at the end of SONG1.DAT (byte "
              "offset 5): Read-only file system");
    EXPECT_EQ(song.disk.bytes, kC05 + "ab");
  }
}

// Without the lock another run may have appended after a short write, so
// nothing is cut back: the torn tail waits for the next check.
TEST(SongAppend, WithoutTheLockAFailedWriteIsNotCutBack) {
  FakeSongFile song;
  song.disk.bytes = kC05;
  song.disk.room = 7;
  song.disk.lock = {TryLock::kUnsupported};
  std::string err;
  EXPECT_FALSE(song.append(kD2 + kD2, &err));
  EXPECT_EQ(err,
            "cannot write SONG1.DAT: No space left on device; the partly "
            "written records stay until the next run cuts them off (without "
            "a lock, cutting now could take another run's notes)");
  EXPECT_EQ(song.disk.bytes, kC05 + kD2 + kD2.substr(0, 2));

  FakeSongFile next_run;
  next_run.disk.bytes = song.disk.bytes;
  next_run.disk.lock = {TryLock::kUnsupported};
  EXPECT_TRUE(next_run.append(kC05, &err)) << err;
  EXPECT_EQ(next_run.notices,
            (std::vector<std::string>{kNoLocks, torn_notice(10, 2)}));
  EXPECT_EQ(next_run.disk.bytes, kC05 + kD2 + kC05);
}

// Without the lock a torn-looking tail that is still growing is another
// run's write in progress: it is read again, not cut.
TEST(SongAppend, WithoutTheLockAGrowingTailIsNotCut) {
  FakeSongFile song;
  song.disk.bytes = kC05 + kAllLf.substr(0, 3);
  song.disk.arrivals = {"", kAllLf.substr(3)};
  song.disk.lock = {TryLock::kUnsupported};
  std::string err;
  EXPECT_TRUE(song.append(kD2, &err)) << err;
  EXPECT_EQ(song.notices, std::vector<std::string>{kNoLocks});
  EXPECT_EQ(hex_bytes(song.disk.bytes), hex_bytes(kC05 + kAllLf + kD2));
}

// The policy around each append: the lock is taken and let go; a file
// system without locks is told of once and the appends go on; a stop
// signal during the wait for another run loses this block and says so.
TEST(SongAppend, TheLockAroundEachAppend) {
  {
    SCOPED_TRACE("every append under the lock, waited for");
    FakeSongFile song;
    song.disk.lock.assign(30, TryLock::kBusy);
    std::string err;
    ASSERT_TRUE(song.open(&err)) << err;
    ASSERT_TRUE(song.append(kC05, &err)) << err;
    EXPECT_EQ(song.disk.lock_kinds.size(), 32u);
    EXPECT_FALSE(song.disk.locked);
    EXPECT_EQ(song.notices, std::vector<std::string>{
                                "waiting for process 4242 to finish writing "
                                "SONG1.DAT"});
    EXPECT_EQ(song.disk.bytes, kC05);
  }
  {
    SCOPED_TRACE("no locks: told once, not asked again");
    FakeSongFile song;
    song.disk.lock = {TryLock::kUnsupported};
    std::string err;
    ASSERT_TRUE(song.open(&err)) << err;
    ASSERT_TRUE(song.append(kC05, &err)) << err;
    ASSERT_TRUE(song.append(kD2, &err)) << err;
    EXPECT_EQ(song.notices, std::vector<std::string>{kNoLocks});
    EXPECT_EQ(song.disk.lock_kinds.size(), 1u);
    EXPECT_EQ(song.disk.bytes, kC05 + kD2);
  }
  {
    SCOPED_TRACE("a stop signal while waiting");
    FakeSongFile song;
    std::string err;
    ASSERT_TRUE(song.open(&err)) << err;
    song.disk.lock.assign(30, TryLock::kBusy);
    song.waiter.stop_at = 5;
    song.waiter.stop_signal = 15;
    EXPECT_FALSE(song.append(kC05, &err));
    EXPECT_EQ(err,
              "interrupted while waiting for another process to finish with "
              "SONG1.DAT");
    EXPECT_EQ(song.stop_signal(), 15);
    EXPECT_EQ(song.disk.bytes, "");
  }
}

}  // namespace
}  // namespace songentry
