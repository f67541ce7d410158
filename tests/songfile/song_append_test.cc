// Appends that fail part way leave the file as it was; a torn tail is cut
// off before anything is appended after it, and a damaged file is refused.
#include "songfile/song_append.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/fake_system.h"

namespace songentry {
namespace {

// Stored records: 'C' 0.5 (5 bytes) and a record whose four delay bytes are
// all 0x0A (9 bytes: each is stored as 0D 0A).
const std::string kC05("\x43\x00\x00\x00\x3F", 5);
const std::string kAllLf = "A\r\n\r\n\r\n\r\n";
const std::string kD2("\x44\x00\x00\x00\x40", 5);

const std::string kNoLocks =
    "SONG1.DAT cannot be locked (No locks available); runs that append to "
    "it at the same time may mix up their notes";

// A write cut short keeps the whole records it wrote; the record it cut
// short is cut off again, and the caller learns how many bytes stayed.
TEST(SongAppend, AWriteCutShortKeepsTheWholeRecords) {
  const std::string kBefore = kD2 + kD2;
  const std::string kRecords = kC05 + kAllLf + kD2;  // 5 + 9 + 5 bytes
  const std::string kNoSpace =
      "cannot write SONG1.DAT: No space left on device";
  struct Case {
    const char* what;
    size_t room;
    size_t max_write;
    bool truncate_fails;
    bool ok;
    std::string file;
    size_t stored;
    std::string error;
  } cases[] = {
      {"fits", 19, 100, false, true, kBefore + kRecords, 19, ""},
      {"fits in short writes", 19, 3, false, true, kBefore + kRecords, 19, ""},
      {"disk full at once", 0, 100, false, false, kBefore, 0, kNoSpace},
      {"full inside the second record", 7, 100, false, false, kBefore + kC05, 5,
       kNoSpace},
      {"full between the 0D and 0A of a pair", 8, 2, false, false,
       kBefore + kC05, 5, kNoSpace},
      {"full on a record's end", 14, 100, false, false, kBefore + kC05 + kAllLf,
       14, kNoSpace},
      {"one byte short", 18, 100, false, false, kBefore + kC05 + kAllLf, 14,
       kNoSpace},
      {"cannot cut back", 7, 100, true, false, kBefore + kRecords.substr(0, 7),
       5,
       kNoSpace + "; cutting off the record it cut short failed too: "
                  "Read-only file system"},
      // Nothing was written, so there is nothing to cut back.
      {"full at once, cannot cut back", 0, 100, true, false, kBefore, 0,
       kNoSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSongFile song;
    song.disk.bytes = kBefore;
    song.disk.room = c.room;
    song.disk.max_write = c.max_write;
    song.disk.truncate_fails = c.truncate_fails;
    std::string err;
    size_t stored = 99;
    EXPECT_EQ(song.append(kRecords, &stored, &err), c.ok);
    EXPECT_EQ(hex_bytes(song.disk.bytes), hex_bytes(c.file));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(err, c.error);
    EXPECT_FALSE(song.disk.locked) << "the lock is let go, whatever happened";
  }
}

const std::string kRewritten =
    "SONG1.DAT was rewritten by another program while this run was going; "
    "it is checked again from its start";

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
      // Text is not taken for records: every 0x0A the program stores has a
      // 0x0D before it, so a bare one is damage, even in the last record.
      {"a line of text", "PASSWORD=hunter22\n", false, "PASSWORD=hunter22\n",
       "",
       "cannot add notes to SONG1.DAT: byte offset 15: a line feed (0x0A) at "
       "byte offset 17 without the 0x0D that songentry stores before every "
       "one, so the file is damaged or not a song file (songlist lists the "
       "notes before the damage)"},
      {"lines of four letters", "abcd\nefgh\n", false, "abcd\nefgh\n", "",
       "cannot add notes to SONG1.DAT: byte offset 0: a line feed (0x0A) at "
       "byte offset 4 without the 0x0D that songentry stores before every "
       "one, so the file is damaged or not a song file (songlist lists the "
       "notes before the damage)"},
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
  // Besides what others added, each append reads the last 16 bytes it saw
  // (and, until it knows them, the new last ones), to tell a file rewritten
  // in place.
  constexpr uint64_t kWitnessReads = 2 * 16;
  FakeSongFile song;
  for (int i = 0; i < 1000; ++i) song.disk.bytes += kC05;
  std::string err;
  ASSERT_TRUE(song.open(&err)) << err;
  EXPECT_LE(song.disk.bytes_read, 5000u + kWitnessReads);

  uint64_t before = song.disk.bytes_read;
  ASSERT_TRUE(song.append(kD2, &err)) << err;
  EXPECT_LE(song.disk.bytes_read - before, kWitnessReads)
      << "nothing was added by others";

  song.disk.bytes += kAllLf + kAllLf.substr(0, 4);  // another run, killed
  before = song.disk.bytes_read;
  ASSERT_TRUE(song.append(kD2, &err)) << err;
  EXPECT_GE(song.disk.bytes_read - before, 13u);
  EXPECT_LE(song.disk.bytes_read - before, 13u + kWitnessReads);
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
  EXPECT_EQ(other.notices,
            (std::vector<std::string>{
                kRewritten,
                "SONG1.DAT: byte offset 0: removed a torn record of 1 byte at "
                "the end of the file, as it was left by the program that "
                "rewrote it"}));
}

// A run appends where the path leads: into the file put in the place of
// the one it opened, or a new one where that was moved away or deleted.
// One rewritten in place is checked again from its start, and nothing of
// it is taken for a torn record that is not one.
// Once this run knows the file's last bytes, the records it writes are its
// new last bytes: each append reads back only the 16 it checks, and looks
// at the path (which tells the size too) once. A rewrite in place of the
// same size is still seen.
TEST(SongAppend, EachAppendReadsOnlyTheLastBytesItChecks) {
  FakeSongFile song;
  song.disk.bytes = kC05 + kC05 + kC05 + kC05;
  std::string err;
  ASSERT_TRUE(song.open(&err)) << err;
  for (int i = 0; i < 4; ++i) {
    const uint64_t before = song.disk.bytes_read;
    const int looks = song.disk.path_looks;
    ASSERT_TRUE(song.append(kD2, &err)) << err;
    EXPECT_EQ(song.disk.bytes_read - before, 16u);
    EXPECT_EQ(song.disk.path_looks - looks, 1);
  }
  const std::string four_c = kC05 + kC05 + kC05 + kC05;
  EXPECT_EQ(song.disk.bytes, four_c + kD2 + kD2 + kD2 + kD2);
  song.disk.bytes.replace(song.disk.bytes.size() - 5, 5, kC05);
  ASSERT_TRUE(song.append(kD2, &err)) << err;
  EXPECT_EQ(song.notices, std::vector<std::string>{kRewritten});
  EXPECT_EQ(song.disk.bytes, four_c + kD2 + kD2 + kD2 + kC05 + kD2);
}

TEST(SongAppend, FollowsThePathAndSeesAFileRewrittenInPlace) {
  const std::string kFollowed =
      "SONG1.DAT was moved, deleted or replaced while this run was going; "
      "the notes go on into the file now at that name";
  struct Case {
    const char* what;
    std::optional<std::string> replacement;  // the file now at the path
    std::string rewritten;                   // else: the open file's bytes
    std::string after;
    std::vector<std::string> notices;
  } cases[] = {
      {"replaced", kAllLf + kD2, "", kAllLf + kD2 + kC05, {kFollowed}},
      {"moved away or deleted", "", "", kC05, {kFollowed}},
      {"replaced by a torn file",
       kD2 + "A\r",
       "",
       kD2 + kC05,
       {kFollowed, torn_notice(5, 2)}},
      {"rewritten in place, longer",
       std::nullopt,
       kAllLf + kD2,
       kAllLf + kD2 + kC05,
       {kRewritten}},
      {"rewritten in place, shorter",
       std::nullopt,
       kD2,
       kD2 + kC05,
       {kRewritten}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSongFile song;
    song.disk.bytes = kC05 + kC05;
    std::string err;
    ASSERT_TRUE(song.open(&err)) << err;
    if (c.replacement) {
      song.disk.replacement = c.replacement;
    } else {
      song.disk.bytes = c.rewritten;
    }
    ASSERT_TRUE(song.append(kC05, &err)) << err;
    EXPECT_EQ(hex_bytes(song.disk.bytes), hex_bytes(c.after));
    EXPECT_EQ(song.notices, c.notices);
    EXPECT_EQ(song.disk.reopens, c.replacement ? 1 : 0);
  }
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

// Without the lock another run may have appended after a short write, or
// be writing the record a check finds torn: no byte is ever cut. The torn
// tail is left for a run that holds the lock.
TEST(SongAppend, WithoutTheLockNoByteIsCut) {
  FakeSongFile song;
  song.disk.bytes = kC05;
  song.disk.room = 7;
  song.disk.lock = {TryLock::kUnsupported};
  std::string err;
  EXPECT_FALSE(song.append(kD2 + kD2, &err));
  EXPECT_EQ(err,
            "cannot write SONG1.DAT: No space left on device; the record it "
            "cut short stays at the end of the file (without a lock, cutting "
            "it off could take another run's notes)");
  EXPECT_EQ(song.disk.bytes, kC05 + kD2 + kD2.substr(0, 2));

  const std::string torn = song.disk.bytes;
  FakeSongFile unlocked;
  unlocked.disk.bytes = torn;
  unlocked.disk.lock = {TryLock::kUnsupported};
  EXPECT_FALSE(unlocked.open(&err));
  EXPECT_EQ(err,
            "cannot add notes to SONG1.DAT: byte offset 10: the file ends "
            "inside a record (2 bytes); without a lock that cannot be told "
            "from another run's write in progress, so nothing is cut off or "
            "added (songlist lists the notes before it)");
  EXPECT_EQ(unlocked.disk.bytes, torn);

  FakeSongFile locked;
  locked.disk.bytes = torn;
  ASSERT_TRUE(locked.open(&err)) << err;
  EXPECT_TRUE(locked.append(kC05, &err)) << err;
  EXPECT_EQ(locked.notices, std::vector<std::string>{torn_notice(10, 2)});
  EXPECT_EQ(locked.disk.bytes, kC05 + kD2 + kC05);
}

// A lock call that fails for another reason than a file system without
// locks is a failure of the file: nothing is written.
TEST(SongAppend, ALockThatFailsIsAFileError) {
  FakeSongFile song;
  song.disk.lock = {TryLock::kFailed};
  std::string err;
  EXPECT_FALSE(song.open(&err));
  EXPECT_EQ(err, "cannot lock SONG1.DAT: Input/output error");
  EXPECT_TRUE(song.notices.empty());
  EXPECT_FALSE(song.append(kC05, &err));
  EXPECT_EQ(song.disk.bytes, "");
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
    // A shared lock for the size, the write lock for the check, then the
    // write lock for the append.
    EXPECT_EQ(song.disk.lock_kinds.size(), 33u);
    EXPECT_EQ(song.disk.lock_kinds.front(), LockKind::kShared);
    EXPECT_EQ(song.disk.lock_kinds.back(), LockKind::kExclusive);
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

// Only into an empty file (songimport without --append): a file that holds
// bytes is left as it is, its torn tail too, whenever another run wrote
// them: before the run, before its look under the shared lock, or between
// its check and its append, which looks again under the write lock it
// writes under.
TEST(SongAppend, OnlyIntoAnEmptyFile) {
  const std::string kNotEmpty = "SONG1.DAT is not empty";
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::string> arrivals;  // one each time the size is asked
    std::string after_check;            // appended between check and append
    std::vector<TryLock> lock;
    bool checked;
    bool appended;
    std::string file;
    std::vector<LockKind> locks;
    std::vector<std::string> notices;
  } cases[] = {
      {"empty",
       "",
       {},
       "",
       {},
       true,
       true,
       kC05,
       {LockKind::kShared, LockKind::kExclusive, LockKind::kExclusive},
       {}},
      {"holds a torn tail: no lock, nothing cut",
       kC05 + "D\x01",
       {},
       "",
       {},
       false,
       false,
       kC05 + "D\x01",
       {},
       {}},
      {"no locks and not empty: not told of the locks",
       kC05,
       {},
       "",
       {TryLock::kUnsupported},
       false,
       false,
       kC05,
       {},
       {}},
      {"written before the look under the shared lock",
       "",
       {"", kD2},
       "",
       {},
       false,
       false,
       kD2,
       {LockKind::kShared},
       {}},
      {"written between the check and the append",
       "",
       {},
       kD2,
       {},
       true,
       false,
       kD2,
       {LockKind::kShared, LockKind::kExclusive, LockKind::kExclusive},
       {}},
      {"no locks and empty: told, and written",
       "",
       {},
       "",
       {TryLock::kUnsupported},
       true,
       true,
       kC05,
       {LockKind::kShared},
       {kNoLocks}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SongFileOptions options;
    options.not_empty_error = kNotEmpty;
    FakeSongFile song(nullptr, options);
    song.disk.bytes = c.before;
    song.disk.arrivals = c.arrivals;
    song.disk.lock = c.lock;
    std::string err;
    EXPECT_EQ(song.open(&err), c.checked) << err;
    if (c.checked) {
      song.disk.bytes += c.after_check;
      EXPECT_EQ(song.append(kC05, &err), c.appended) << err;
    }
    EXPECT_EQ(err, c.appended ? "" : kNotEmpty);
    EXPECT_EQ(hex_bytes(song.disk.bytes), hex_bytes(c.file));
    EXPECT_EQ(song.disk.lock_kinds, c.locks);
    EXPECT_FALSE(song.disk.locked);
    EXPECT_EQ(song.notices, c.notices);
  }
}

// Once its records are in, the run appends on like any other.
TEST(SongAppend, OnlyIntoAnEmptyFileUntilRecordsWereAdded) {
  SongFileOptions options;
  options.not_empty_error = "SONG1.DAT is not empty";
  FakeSongFile song(nullptr, options);
  std::string err;
  ASSERT_TRUE(song.open(&err)) << err;
  ASSERT_TRUE(song.append(kC05, &err)) << err;
  ASSERT_TRUE(song.append(kD2, &err)) << err;
  EXPECT_EQ(hex_bytes(song.disk.bytes), hex_bytes(kC05 + kD2));
}

// When making the records durable fails, they are in the file all the
// same: the caller is told every byte stayed.
TEST(SongAppend, ASyncThatFailsHasStoredTheRecords) {
  FakeSongFile song(nullptr, SongFileOptions{true, nullptr, false, ""});
  song.disk.sync_fails = true;
  std::string err;
  ASSERT_TRUE(song.open(&err)) << err;
  EXPECT_EQ(song.disk.syncs, 0) << "nothing written, nothing to sync";
  size_t stored = 0;
  EXPECT_FALSE(song.append(kC05 + kD2, &stored, &err));
  EXPECT_EQ(err,
            "cannot make sure that SONG1.DAT is on the disk: Input/output "
            "error");
  EXPECT_EQ(stored, 10u);
  EXPECT_EQ(song.disk.bytes, kC05 + kD2);
}

// The check before the first note reads the file without the write lock,
// says what it is doing when it takes long, and a stop signal ends it.
TEST(SongAppend, TheFirstCheckIsToldWhenSlowAndEndsOnAStopSignal) {
  std::string big;
  for (int i = 0; i < 100'000; ++i) big += kC05;  // 500,000 bytes
  {
    SCOPED_TRACE("slow, at a terminal");
    FakeSongFile song(nullptr, SongFileOptions{false, nullptr, true, ""});
    song.disk.bytes = big;
    song.waiter.tick = std::chrono::milliseconds(300);
    std::string err;
    ASSERT_TRUE(song.open(&err)) << err;
    EXPECT_EQ(song.notices,
              std::vector<std::string>{
                  "checking the 500000 bytes of SONG1.DAT before the first "
                  "note"});
    EXPECT_EQ(song.disk.lock_kinds,
              (std::vector<LockKind>{LockKind::kShared, LockKind::kExclusive}));
  }
  {
    SCOPED_TRACE("stopped");
    FakeSongFile song;
    song.disk.bytes = big + kC05.substr(0, 2);
    song.waiter.stop_at = 3;
    song.waiter.stop_signal = 15;
    std::string err;
    EXPECT_FALSE(song.open(&err));
    EXPECT_EQ(err, "interrupted while checking SONG1.DAT");
    EXPECT_EQ(song.stop_signal(), 15);
    EXPECT_EQ(song.disk.bytes.size(), big.size() + 2) << "nothing cut yet";
    EXPECT_EQ(song.disk.lock_kinds, std::vector<LockKind>{LockKind::kShared});
  }
}

// Sixteen runs appending to one file on a file system without locks, each
// one's calls interleaved with the others' at random: whole appends of
// other runs land between any two calls of a run, in the middle of its
// write too, and writes are cut into pieces. Whatever a run finds, it never
// removes a byte, so every byte any run wrote is still in the file.
TEST(SongAppend, WithoutLocksConcurrentRunsNeverRemoveEachOthersBytes) {
  struct Shared {
    std::string bytes;
    std::mt19937 random{7};
    int truncates = 0;
    bool nested = false;
    std::function<void()> another_run;
  };
  class UnlockedView : public DiskFile {
   public:
    explicit UnlockedView(Shared& shared) : shared_(shared) {}
    TryLock try_lock(LockKind, std::string* err) override {
      *err = "No locks available";
      return TryLock::kUnsupported;
    }
    void unlock() override {}
    void lock_holder(LockKind, long* pid, bool*) override { *pid = 0; }
    bool size(uint64_t* size, std::string*) override {
      others_act();
      *size = shared_.bytes.size();
      return true;
    }
    long write(std::string_view data, std::string*) override {
      others_act();
      const size_t n = std::min(data.size(), 1 + shared_.random() % 7);
      shared_.bytes.append(data.substr(0, n));
      written += n;
      return static_cast<long>(n);
    }
    bool truncate(uint64_t size, std::string*) override {
      ++shared_.truncates;
      shared_.bytes.resize(size);
      return true;
    }
    long read_at(uint64_t offset, char* buffer, size_t size,
                 std::string*) override {
      others_act();
      if (offset >= shared_.bytes.size()) return 0;
      const size_t n = std::min(size, shared_.bytes.size() - offset);
      shared_.bytes.copy(buffer, n, offset);
      return static_cast<long>(n);
    }
    bool sync(std::string*) override { return true; }
    bool close(std::string*) override { return true; }
    bool names_path(bool* same, uint64_t* size, std::string* err) override {
      *same = true;
      return this->size(size, err);
    }
    bool reopen(std::string*) override { return false; }

    uint64_t written = 0;

   private:
    void others_act() {
      if (shared_.nested || shared_.random() % 4 != 0) return;
      shared_.nested = true;
      shared_.another_run();
      shared_.nested = false;
    }
    Shared& shared_;
  };
  struct Run {
    explicit Run(Shared& shared)
        : disk(shared), appender(disk, waiter, "SONG1.DAT", {}) {}
    UnlockedView disk;
    FakeLockWaiter waiter;
    SongAppender appender;
    bool checked = false;
  };

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Shared shared;
    shared.random.seed(static_cast<unsigned>(round));
    std::vector<std::unique_ptr<Run>> runs;
    for (int i = 0; i < 16; ++i) runs.push_back(std::make_unique<Run>(shared));
    int refused = 0;
    auto step = [&](Run& run) {
      std::string err;
      size_t stored;
      const bool ok = run.checked
                          ? run.appender.append(kC05 + kAllLf, &stored, &err)
                          : run.appender.check(&err);
      run.checked = run.checked || ok;
      if (!ok) ++refused;
    };
    shared.another_run = [&] { step(*runs[shared.random() % runs.size()]); };
    for (int i = 0; i < 400; ++i) step(*runs[shared.random() % runs.size()]);

    EXPECT_EQ(shared.truncates, 0);
    uint64_t written = 0;
    for (const auto& run : runs) written += run->disk.written;
    EXPECT_EQ(shared.bytes.size(), written);
    EXPECT_GT(refused, 0) << "the interleaving never met a write in progress";
  }
}

}  // namespace
}  // namespace songentry
