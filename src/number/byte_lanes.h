// Tests of eight bytes at once: a 64-bit word read from the input holds
// eight byte lanes, and each test below sets the high bit of every lane
// that passes it and clears every other bit. No step carries from one lane
// into the next, so the lanes are tested apart, exactly; the first lane
// that passes is then found with one count of trailing zeros, without a
// branch per byte.
#ifndef SONGENTRY_BYTE_LANES_H_
#define SONGENTRY_BYTE_LANES_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace songentry {

constexpr uint64_t kLaneLowBits = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t kLaneHighBits = 0x8080808080808080;
constexpr uint64_t kEachLane = 0x0101010101010101;
constexpr uint64_t kZeroLanes = uint64_t{'0'} * kEachLane;

// The eight bytes at p, the first in the lowest lane.
inline uint64_t load_eight(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// Lanes whose byte is at least n (1 <= n <= 0x80); a byte of 0x80 or more
// always is. The low seven bits plus 0x80 - n reach 0x80 exactly when they
// are n or more, and stay below 0x100, so nothing carries out of a lane.
constexpr uint64_t lanes_at_least(uint64_t word, unsigned n) {
  return (((word & kLaneLowBits) + (0x80 - n) * kEachLane) | word) &
         kLaneHighBits;
}

// Lanes whose byte is zero.
constexpr uint64_t zero_lanes(uint64_t word) {
  return ~(((word & kLaneLowBits) + kLaneLowBits) | word) & kLaneHighBits;
}

// Lanes that are not '0'..'9'. XOR turns the digits, and only them, into
// 0..9.
constexpr uint64_t non_digit_lanes(uint64_t word) {
  return lanes_at_least(word ^ kZeroLanes, 10);
}

// Lanes that are blanks (see blank.h): 0x09..0x0D or 0x20.
constexpr uint64_t blank_lanes(uint64_t word) {
  return (lanes_at_least(word, '\t') & ~lanes_at_least(word, '\r' + 1)) |
         zero_lanes(word ^ (uint64_t{' '} * kEachLane));
}

// The index of the first lane set, or 8 when none is.
constexpr int first_lane(uint64_t lanes) { return std::countr_zero(lanes) / 8; }

// The bytes that blank_bits reads.
constexpr int kBlankBitsWidth = 64;

// The blanks among the kBlankBitsWidth bytes at p: bit i is set when p[i]
// is one. With SSE2 (every x86-64 has it), sixteen byte compares at a
// time; elsewhere with the word tests above, eight bytes at a time.
inline uint64_t blank_bits(const char* p) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  for (std::ptrdiff_t i = 0; i < 4; ++i) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i spaces = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    // 0x09..0x0D, less 9, are the bytes 0..4, the ones whose minimum with 4
    // is themselves.
    const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i controls =
        _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(4)), offsets);
    const auto mask = static_cast<uint16_t>(
        _mm_movemask_epi8(_mm_or_si128(spaces, controls)));
    bits |= uint64_t{mask} << (16 * i);
  }
#else
  for (std::ptrdiff_t i = 0; i < 8; ++i) {
    // The lanes' bits moved to one byte: the multiplier puts the bit of
    // lane k at bit 56 + k, and nothing else there, without carries.
    const uint64_t lanes = blank_lanes(load_eight(p + 8 * i)) >> 7;
    bits |= ((lanes * 0x0102040810204080) >> 56) << (8 * i);
  }
#endif
  return bits;
}

// The lanes before lane `count` (0 to 8), in two shifts: one of 64 bits is
// undefined.
constexpr uint64_t lanes_before(size_t count) {
  return ~(~uint64_t{0} << (4 * count) << (4 * count));
}

// base^0 to base^(N-1), exactly (the caller keeps them in range of T).
template <typename T, size_t N>
constexpr std::array<T, N> powers_of(T base) {
  std::array<T, N> powers{};
  T power = 1;
  for (T& entry : powers) {
    entry = power;
    power *= base;
  }
  return powers;
}

// 10^0 to 10^19: every power of ten below 2^64.
inline constexpr auto kIntegerPowersOfTen = powers_of<uint64_t, 20>(10);

// The value of eight digit values (0..9), the first lane the most
// significant: pairs, then fours, then all eight, each step merging
// neighbouring lanes as high × 10^k + low.
constexpr uint32_t eight_digit_value(uint64_t lanes) {
  lanes = (lanes * 10 + (lanes >> 8)) & 0x00FF00FF00FF00FF;
  lanes = (lanes * 100 + (lanes >> 16)) & 0x0000FFFF0000FFFF;
  lanes = (lanes * 10000 + (lanes >> 32)) & 0xFFFFFFFF;
  return static_cast<uint32_t>(lanes);
}

}  // namespace songentry

#endif  // SONGENTRY_BYTE_LANES_H_
