// The values of the delays read so far, by their text: a song holds few
// distinct delays, and reading one costs far more than finding it again.
// Both roads of the dialogue look a delay up here when its text is
// buffered whole: the quick road (buffered_notes.h) and NoteReader's
// delay extraction (note_entry.h), through the one cache the reader holds.
#ifndef SONGENTRY_DELAY_CACHE_H_
#define SONGENTRY_DELAY_CACHE_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "number/byte_lanes.h"

namespace songentry {

// The value depends on the text alone, so a value found is the one the
// scanner gives. Each text has one place, by a hash of it; a new text takes
// the place of the one there.
class DelayCache {
 public:
  // The bits of the delay whose text is [first, last), not empty, when all
  // of it is one number (then *bits is set); false otherwise. Reads the 24
  // bytes at `first` and the 8 at `last`, which must be readable.
  bool find(const char* first, const char* last, uint32_t* bits) {
    const auto size = static_cast<size_t>(last - first);
    // Most texts are of 16 bytes or fewer: their first two words are all of
    // their head, and their place is found from those alone. A longer text goes
    // to find_any at once, so that a text not yet kept costs one place looked
    // at, not two: each is a trip to memory when the song has more delays than
    // the cache has places.
    if (size > 16) {
      // While the texts with a tail are only read (see only_read_), most
      // are read here at once.
      if (only_read_ && size > kHeadSize && ++unsampled_ < kSampleEvery) {
        return read_alone(first, size, bits);
      }
      return find_any(first, size, bits);
    }
    const uint64_t head0 = head_word(first, size, 0);
    const uint64_t head1 = head_word(first, size, 1);
    const size_t index = short_index(head0, head1, size);
    const Entry& entry = entries_[index];
    if (((entry.size ^ size) | (entry.head[0] ^ head0) |
         (entry.head[1] ^ head1)) == 0) {
      *bits = entry.bits;
      return true;
    }
    // Not there: read, and kept at the place just looked at.
    const uint64_t head[] = {head0, head1, 0};
    return read(first, size, head, index, true, bits);
  }

  // Longer texts are read every time: a delay is rarely longer, but the
  // midpoints between two binary32 values run to 125 characters.
  static constexpr size_t kLongestText = 128;

 private:
  // Most delays are shorter, and their entry is all of them: one access.
  static constexpr size_t kHeadSize = 24;
  static constexpr int kIndexBits = 14;
  struct Entry {
    uint64_t head[3];  // the first kHeadSize bytes, zeros after the text
    uint32_t size;     // of the text; 0 in a place not yet taken
    uint32_t bits;
  };
  // The text after its head, apart, so that the entries of the short texts
  // that most delays have lie close together.
  struct Tail {
    char text[kLongestText - kHeadSize];
  };
  struct Free {
    void operator()(void* places) const { std::free(places); }
  };

  // Word i of a text's head: its bytes there, zeros after the text.
  static uint64_t head_word(const char* first, size_t size, size_t i) {
    return load_eight(first + 8 * i) &
           lanes_before(std::min(size, 8 * i + 8) - std::min(size, 8 * i));
  }
  static size_t index_of(uint64_t hash) {
    return (hash * 0x9E3779B97F4A7C15) >> (64 - kIndexBits);
  }
  // The place of a text of up to 16 bytes, from its first two head words.
  static size_t short_index(uint64_t head0, uint64_t head1, size_t size) {
    return index_of(head0 ^ std::rotl(head1, 29) ^ size);
  }
  // The hash of a longer text, and its place.
  static uint64_t long_hash(const char* first, size_t size) {
    uint64_t hash = head_word(first, size, 0) ^
                    std::rotl(head_word(first, size, 1), 29) ^
                    std::rotl(head_word(first, size, 2), 13) ^ size;
    if (size > kHeadSize) hash ^= std::rotl(load_eight(first + size - 8), 47);
    return hash;
  }
  // Another 16 bits of a hash than its place's, to tell texts of one place
  // apart (mostly).
  static uint16_t tag_of(uint64_t hash) {
    return static_cast<uint16_t>((hash * 0xD6E8FEB86659FD93) >> 48);
  }
  // find() for a text of more than 16 bytes.
  bool find_any(const char* first, size_t size, uint32_t* bits);
  // Reads the text with the delay scanner alone: the bits, or false when it
  // is not all one number.
  static bool read_alone(const char* first, size_t size, uint32_t* bits);
  // Counts a longer text looked at, and whether it came again, and after
  // each round of kLongRound of them decides whether the next ones are
  // looked up or only read.
  void count_long(bool again) {
    long_again_ += again ? 1 : 0;
    if (++long_looked_ != long_round_) return;
    only_read_ = long_again_ * 100 < long_round_ * (only_read_ ? 50 : 30);
    long_round_ = kLongRound;
    long_looked_ = 0;
    long_again_ = 0;
  }
  // Reads the text with the delay scanner and, when `keep`, keeps what it
  // found at `index`.
  bool read(const char* first, size_t size, const uint64_t (&head)[3],
            size_t index, bool keep, uint32_t* bits);

  // calloc: places are zero, and the pages of those never taken are never
  // touched. Out of memory, it fails as new does.
  // Used by the members' initializers, which cppcheck does not see.
  template <typename Place>
  // cppcheck-suppress unusedPrivateFunction
  static Place* allocate() {
    void* places = std::calloc(size_t{1} << kIndexBits, sizeof(Place));
    if (places == nullptr) throw std::bad_alloc();
    return static_cast<Place*>(places);
  }

  std::unique_ptr<Entry[], Free> entries_{allocate<Entry>()};
  std::unique_ptr<Tail[], Free> tails_{allocate<Tail>()};
  // For each place, the tag of the last longer text read there. A text
  // with a tail is kept only when it is read there a second time in a row:
  // copying its tail in costs more than reading it again, and a song with
  // more long delays than there are places would otherwise copy one in for
  // every note, to be pushed out before it is found again.
  std::unique_ptr<uint16_t[], Free> seen_{allocate<uint16_t>()};

  // A song whose delays with a tail are mostly new, or far more than there
  // are places, seldom finds one, and each look-up not found costs a trip
  // to memory on top of the reading. So the look-ups of those texts that
  // are not found are counted in rounds of kLongRound: such a text came
  // again when it was the last text read at its place (then it is kept).
  // When fewer than 30% of a round came again, the next texts with a tail
  // are only read, touching no place; of those, one in kSampleEvery is
  // still hashed and marked in seen_ (a small array), and counted the same
  // way, so that a round in which half of them come again turns the
  // look-ups on again. Marked so, a text recurs about as often as it would
  // be found by the look-ups; among those not found, it comes again about
  // half as often where the cache pays (a song of 4096 such delays: 47%)
  // and a fifth where it cannot (65536 of them, four to a place: 21%).
  // Found texts are not counted, so that they cost nothing more.
  // Shorter texts are always looked up: most are read in one pass
  // (read_whole_number), and a song's recurring long delays would count
  // for less among them.
  // The first round is longer: a song's first delays are all new, and its
  // recurring ones must have come twice to be found.
  static constexpr uint32_t kFirstLongRound = 16384;
  static constexpr uint32_t kLongRound = 64;
  static constexpr uint32_t kSampleEvery = 16;
  bool only_read_ = false;
  uint32_t long_round_ = kFirstLongRound;
  uint32_t long_looked_ = 0;  // in this round
  uint32_t long_again_ = 0;   // in this round
  uint32_t unsampled_ = 0;    // texts only read since the last one marked
};

}  // namespace songentry

#endif  // SONGENTRY_DELAY_CACHE_H_
