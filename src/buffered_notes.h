// The dialogue's quick road for piped input: the whole notes that the
// console stream's buffer already holds, read in one pass over it.
//
// A note is a letter, a delay, the byte that ends the delay, and the answer
// to kAnotherPrompt, with the blanks before each: exactly what getnote() and
// the answer's get_char() would extract, with the same values. The pass
// skips blanks sixteen bytes at a time and reads the commonest delays from
// one word (scan_common_delay); anything else is read by DelayScanner.
#ifndef SONGENTRY_BUFFERED_NOTES_H_
#define SONGENTRY_BUFFERED_NOTES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_lanes.h"
#include "console_stream.h"
#include "delay_scanner.h"
#include "entry_loop.h"
#include "note.h"

namespace songentry {

namespace buffered_notes_internal {

template <size_t A, size_t B, size_t C>
constexpr std::array<char, A + B + C - 3> join_prompts(const char (&a)[A],
                                                       const char (&b)[B],
                                                       const char (&c)[C]) {
  std::array<char, A + B + C - 3> joined{};
  size_t size = 0;
  for (size_t i = 0; i + 1 < A; ++i) joined[size++] = a[i];
  for (size_t i = 0; i + 1 < B; ++i) joined[size++] = b[i];
  for (size_t i = 0; i + 1 < C; ++i) joined[size++] = c[i];
  return joined;
}

// The prompts of one whole note and its answer, as the dialogue gives them.
inline constexpr auto kNotePrompts =
    join_prompts(kLetterPrompt, kDelayPrompt, kAnotherPrompt);

// The blank scans below may start at the sentinel and read kBlankScanWidth
// bytes from there.
static_assert(ConsoleStream::kReadAhead >= kBlankScanWidth - 1);
static_assert(ConsoleStream::kSentinel == '\0');  // not a blank

// Skips blanks up to the sentinel at the buffer's end, which is none,
// sixteen bytes at a time: most runs of blanks are one or two bytes, and end
// in the first step, without a branch per byte.
inline const char* skip_buffered_blanks(const char* p) {
  for (;;) {
    const int others = first_non_blank(p);
    if (others != kBlankScanWidth) return p + others;
    p += kBlankScanWidth;
  }
}

const char* scan_uncommon_buffered_delay(const char* p, const char* end,
                                         uint32_t* bits);

// The delay at p, with its bits in *bits, when it ends before `end`, so that
// the byte that ended it is buffered too; nullptr otherwise (a number that
// may go on past `end`, or none).
inline const char* scan_buffered_delay(const char* p, const char* end,
                                       uint32_t* bits) {
  if (end - p >= kCommonDelayWindow) {
    const char* number_end = scan_common_delay(p, end, bits);
    if (number_end != nullptr) return number_end;
  }
  return scan_uncommon_buffered_delay(p, end, bits);
}

}  // namespace buffered_notes_internal

// Takes the whole notes that `stream` has buffered, one after another while
// the answer asks for another note, when the stream holds its prompts (not
// for a terminal, where each prompt goes out as it is given): for each, the
// three prompts the dialogue would have given one by one are held and
// add(letter, delay) is called. Returns how many it took; *answer then holds
// the last one's answer. It stops, having consumed and held nothing for it,
// at the first note not buffered whole, which the dialogue's general road
// then reads. Nothing is read from standard input.
template <typename Add>
uint64_t take_buffered_notes(ConsoleStream& stream, Add add, char* answer) {
  using namespace buffered_notes_internal;
  if (!stream.holds_prompts()) return 0;
  const char* const end = stream.buffered_end();
  const char* p = stream.buffered_begin();
  uint64_t taken = 0;
  for (;;) {
    const char* q = skip_buffered_blanks(p);
    if (q == end) break;
    const char letter = *q;
    q = skip_buffered_blanks(q + 1);
    if (q == end) break;
    uint32_t bits;
    q = scan_buffered_delay(q, end, &bits);
    if (q == nullptr) break;
    q = skip_buffered_blanks(q);
    if (q == end) break;
    p = q + 1;
    *answer = *q;
    stream.hold_prompt(
        std::string_view(kNotePrompts.data(), kNotePrompts.size()));
    float delay;
    std::memcpy(&delay, &bits, sizeof delay);
    add(letter, delay);
    ++taken;
    if (!asks_for_another(*answer)) break;
  }
  stream.consume_to(p);
  return taken;
}

}  // namespace songentry

#endif  // SONGENTRY_BUFFERED_NOTES_H_
