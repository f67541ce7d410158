#include "base/byte_digest.h"

#include <bit>
#include <cstring>
#include <random>

namespace songentry {
namespace {

constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
constexpr unsigned kWordSize = 7;
constexpr uint64_t kWordMask = (uint64_t{1} << 56) - 1;

struct Bases {
  uint64_t first, second;
};

// The two bases of this run, drawn once.
const Bases& bases() {
  static const Bases drawn = [] {
    std::random_device device;
    std::uniform_int_distribution<uint64_t> base(2, kPrime - 2);
    return Bases{base(device), base(device)};
  }();
  return drawn;
}

// (hash * base + word) mod p, for hash and word below p.
uint64_t step(uint64_t hash, uint64_t base, uint64_t word) {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(hash) * base + word;
  uint64_t sum = static_cast<uint64_t>(product & kPrime) +
                 static_cast<uint64_t>(product >> 61);
  sum = (sum & kPrime) + (sum >> 61);
  return sum >= kPrime ? sum - kPrime : sum;
}

}  // namespace

void ByteDigest::add_word(uint64_t word) {
  const Bases& x = bases();
  first_ = step(first_, x.first, word);
  second_ = step(second_, x.second, word);
}

void ByteDigest::add(std::string_view bytes) {
  size_ += bytes.size();
  // A word begun in an earlier piece is finished first.
  while (pending_size_ != 0 && !bytes.empty()) {
    pending_ |= uint64_t{static_cast<unsigned char>(bytes.front())}
                << (8 * pending_size_);
    bytes.remove_prefix(1);
    if (++pending_size_ == kWordSize) {
      add_word(pending_);
      pending_ = 0;
      pending_size_ = 0;
    }
  }
  // Whole words, read 8 bytes at a time while 8 are there.
  while (bytes.size() >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data(), 8);
    if constexpr (std::endian::native == std::endian::big) {
      word = __builtin_bswap64(word);
    }
    add_word(word & kWordMask);
    bytes.remove_prefix(kWordSize);
  }
  for (char c : bytes) {
    pending_ |= uint64_t{static_cast<unsigned char>(c)} << (8 * pending_size_);
    if (++pending_size_ == kWordSize) {
      add_word(pending_);
      pending_ = 0;
      pending_size_ = 0;
    }
  }
}

ByteDigest::Value ByteDigest::digest() const {
  if (pending_size_ == 0) return {size_, first_, second_};
  const Bases& x = bases();
  return {size_, step(first_, x.first, pending_),
          step(second_, x.second, pending_)};
}

}  // namespace songentry
