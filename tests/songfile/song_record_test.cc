#include "songfile/song_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fake_system.h"

namespace songentry {
namespace {

Note note_with_bits(char letter, uint32_t bits) {
  Note note;
  note.letter = letter;
  std::memcpy(&note.delay, &bits, sizeof bits);
  return note;
}

TEST(SongRecord, StoresLetterThenLittleEndianDelayWithCrBeforeEachLf) {
  struct Case {
    Note note;
    const char* stored;
  } cases[] = {
      {{'C', 0.5f}, "43 00 00 00 3F"},
      {{'A', 8.625f}, "41 00 00 0D 0A 41"},
      {note_with_bits('x', 0x0A0A0A0A), "78 0D 0A 0D 0A 0D 0A 0D 0A"},
      // Carriage returns and every other byte stay as they are.
      {note_with_bits('\r' + 1, 0x0D0D0D0D), "0E 0D 0D 0D 0D"},
      {note_with_bits('\xFF', 0x80000000), "FF 00 00 00 80"},
      {note_with_bits('\0', 0x0B0A0900), "00 00 09 0D 0A 0B"},
  };
  for (const Case& c : cases) {
    std::string out = "kept";
    append_record(c.note, &out);
    EXPECT_EQ(out.substr(0, 4), "kept");
    EXPECT_EQ(hex_bytes(out.substr(4)), c.stored);
  }
}

}  // namespace
}  // namespace songentry
