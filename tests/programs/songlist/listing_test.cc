// songlist's listing in memory: what reaches standard output, and when
// nothing must.
#include "programs/songlist/listing.h"
#include "songfile/note_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "songfile/song_record.h"
#include "support/bits.h"
#include "support/fake_system.h"

namespace songentry {
namespace {

std::string stored(int notes) {
  std::string bytes;
  for (int i = 0; i < notes; ++i) {
    append_record(Note{'C', static_cast<float>(i)}, &bytes);
  }
  return bytes;
}

struct Listed {
  std::vector<std::string> log;
  FakeConsole console{{}, &log};
  std::string err;
  ExitStatus status;
};

void list(FakeInputFile& file, ListFormat format, Listed* out) {
  out->status = list_song(file, "song.dat", format, out->console, &out->err);
}

// The listing is written in blocks, yet is the same as one line per note.
TEST(SongList, ListsEveryNoteAcrossBlocks) {
  constexpr int kNotes = 30000;
  FakeInputFile file(stored(kNotes), 4096);
  Listed out;
  list(file, ListFormat::kLines, &out);
  EXPECT_EQ(out.status, kExitSuccess);
  std::string expected;
  for (int i = 0; i < kNotes; ++i) expected += "C " + std::to_string(i) + "\n";
  EXPECT_EQ(out.console.output, expected);
  EXPECT_GT(out.log.size(), 2u);  // more than one write
}

// Delays recur in a song and each distinct one is formatted once; delays
// that come and go in any order, many sharing a slot of what is kept, still
// show as their own.
TEST(SongList, RecurringDelaysShowAsTheirOwn) {
  std::mt19937 random(11);
  std::vector<uint32_t> pool(3000);
  for (uint32_t& bits : pool) bits = static_cast<uint32_t>(random());
  std::string content;
  std::string lines;
  std::string csv = kCsvHeader;
  for (int i = 0; i < 100000; ++i) {
    // Mostly a few common delays, sometimes any of the pool.
    uint32_t bits = pool[i % 7 == 0 ? random() % pool.size() : random() % 5];
    Note note{static_cast<char>('A' + i % 7), float_of(bits)};
    append_record(note, &content);
    // Each line shown afresh, apart from what the listing keeps.
    std::string line;
    note.shownote(&line);
    lines += line;
    csv += std::string(1, note.letter) + "," + line.substr(2);
  }
  for (ListFormat format : {ListFormat::kLines, ListFormat::kCsv}) {
    FakeInputFile file(content);
    Listed out;
    list(file, format, &out);
    EXPECT_EQ(out.status, kExitSuccess);
    EXPECT_TRUE(out.console.output ==
                (format == ListFormat::kLines ? lines : csv));
  }
}

TEST(SongList, CountsOnlyWhatCouldBeRead) {
  struct Case {
    const char* what;
    std::string content;
    size_t fail_after;
    ExitStatus status;
    std::string output;
    std::string err;
  } cases[] = {
      {"a whole file", stored(3), static_cast<size_t>(-1), kExitSuccess, "3\n",
       ""},
      {"a torn record: the whole notes before it", stored(2) + "C\x01",
       static_cast<size_t>(-1), kExitIncomplete, "2\n",
       "song.dat: byte offset 10: "},
      {"a file that cannot be read: no count", stored(2), 5, kExitFileError, "",
       "cannot read song.dat: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeInputFile file(c.content, 5);
    file.fail_after = c.fail_after;
    Listed out;
    list(file, ListFormat::kCount, &out);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.console.output, c.output);
    EXPECT_EQ(out.err.rfind(c.err, 0), 0u) << out.err;
  }
}

TEST(SongList, StandardOutputThatFailsIsReported) {
  FakeInputFile file(stored(30000));
  Listed out;
  out.console.writes_before_failure = 1;
  list(file, ListFormat::kCsv, &out);
  EXPECT_EQ(out.status, kExitIncomplete);
  EXPECT_EQ(out.err, "cannot write standard output: Broken pipe");
}

TEST(CsvRow, QuotesOnlyWhatCsvNeeds) {
  struct Case {
    char letter;
    float delay;
    const char* row;
  } cases[] = {
      {'C', 0.5f, "C,0.5\n"},
      {',', 2, "\",\",2\n"},
      {'"', -2, "\"\"\"\",-2\n"},
      {'\\', 1, "\\\\,1\n"},
      {'\'', 1, "',1\n"},
      {'\x01', 1e-45f, "\\x01,1e-45\n"},
      // The longest field of a letter, with a long delay.
      {'"', -1.1754944e-38f, "\"\"\"\",-1.1754944e-38\n"},
  };
  ShownDelays delays;
  for (const Case& c : cases) {
    std::string row = "kept";
    append_csv_row({c.letter, c.delay}, delays, &row);
    EXPECT_EQ(row, std::string("kept") + c.row);
  }
}

}  // namespace
}  // namespace songentry
