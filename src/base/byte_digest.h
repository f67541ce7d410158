// A digest of bytes that arrive in pieces, so that a program can tell
// whether two byte strings it met are the same without holding either:
// songedit compares the edited text with the text it wrote, the notes read
// back with the song file's, and the song file under the lock with the
// bytes it listed, for tunes of any length.
//
// The digest is the length and two polynomial hashes over the field of
// integers modulo the prime p = 2^61 - 1: the bytes are taken 7 at a time
// as little-endian words w1..wL (below 2^56, so below p; the last padded
// with zeros), and each hash is w1 x^(L-1) + ... + wL at a base x drawn at
// random when the program starts. Two different strings of the same length
// have the same hash only where x is a root of their difference, a nonzero
// polynomial of degree below L: a chance of at most L/p for each hash,
// whatever the bytes (no one who writes them knows x). For two hashes of a
// 10^9-byte text, below 10^-21. Digests are compared only within one run.
#ifndef SONGENTRY_BYTE_DIGEST_H_
#define SONGENTRY_BYTE_DIGEST_H_

#include <cstdint>
#include <string_view>

namespace songentry {

class ByteDigest {
 public:
  // Adds `bytes` after those added before: the digest of a string does not
  // hang on how it was cut into pieces.
  void add(std::string_view bytes);
  // The number of bytes added.
  uint64_t size() const { return size_; }

  friend bool operator==(const ByteDigest& a, const ByteDigest& b) {
    return a.digest() == b.digest();
  }

 private:
  struct Value {
    uint64_t size, first, second;
    bool operator==(const Value&) const = default;
  };
  // The hashes with the pending bytes taken as the last word.
  Value digest() const;
  void add_word(uint64_t word);

  uint64_t size_ = 0;
  uint64_t first_ = 0;
  uint64_t second_ = 0;
  uint64_t pending_ = 0;       // the bytes of a word not yet whole
  unsigned pending_size_ = 0;  // how many (0 to 6)
};

}  // namespace songentry

#endif  // SONGENTRY_BYTE_DIGEST_H_
