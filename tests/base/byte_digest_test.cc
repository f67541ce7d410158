// The digest songedit compares texts by: the same bytes give the same
// digest however they are cut into pieces; any one byte changed, a byte
// more or less (a zero byte too), gives another.
#include "base/byte_digest.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace songentry {
namespace {

ByteDigest digest_in_pieces(std::string_view bytes, size_t piece) {
  ByteDigest digest;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    digest.add(bytes.substr(at, piece));
  }
  return digest;
}

std::string sample() {
  std::string bytes;
  for (int i = 0; i < 61; ++i) bytes.push_back(static_cast<char>(i * 37 + 5));
  return bytes;
}

TEST(ByteDigest, SameBytesHoweverCut) {
  const std::string bytes = sample();
  const ByteDigest whole = digest_in_pieces(bytes, bytes.size());
  EXPECT_EQ(whole.size(), bytes.size());
  for (size_t piece : {1, 2, 3, 6, 7, 8, 9, 15, 60}) {
    EXPECT_TRUE(digest_in_pieces(bytes, piece) == whole) << piece;
  }
  EXPECT_TRUE(ByteDigest() == digest_in_pieces("", 1));
}

TEST(ByteDigest, AnyChangeGivesAnother) {
  const std::string bytes = sample();
  const ByteDigest whole = digest_in_pieces(bytes, bytes.size());
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (int flip : {0x01, 0x80, 0xFF}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      EXPECT_FALSE(digest_in_pieces(changed, 5) == whole)
          << "byte " << at << " ^ " << flip;
    }
  }
  const struct {
    std::string_view a, b;
  } pairs[] = {
      {"", std::string_view("\0", 1)},
      {"abcdefg", std::string_view("abcdefg\0", 8)},
      {std::string_view("\0\0\0\0\0\0\0", 7),
       std::string_view("\0\0\0\0\0\0\0\0", 8)},
      {"C 1\n", "C 1\n\n"},
      {"C 1\nD 2\n", "D 2\nC 1\n"},
  };
  for (const auto& p : pairs) {
    EXPECT_FALSE(digest_in_pieces(p.a, 3) == digest_in_pieces(p.b, 3))
        << testing::PrintToString(std::string(p.a));
  }
}

}  // namespace
}  // namespace songentry
