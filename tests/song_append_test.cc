// Appends that fail part way leave the file as it was; a torn tail is cut
// off before anything is appended after it, and a damaged file is refused.
#include "song_append.h"

#include <gtest/gtest.h>

#include <string>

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
    FakeDiskFile disk;
    disk.bytes = kBefore;
    disk.room = c.room;
    disk.max_write = c.max_write;
    disk.truncate_fails = c.truncate_fails;
    std::string err;
    std::string notice;
    SongAppender appender(disk, "SONG1.DAT");
    EXPECT_EQ(appender.append(kRecords, true, &notice, &err), c.ok);
    EXPECT_EQ(disk.bytes, c.file);
    EXPECT_EQ(err, c.error);
  }
}

}  // namespace
}  // namespace songentry
