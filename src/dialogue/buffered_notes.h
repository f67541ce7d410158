// The dialogue's quick road for piped input: the whole notes that the
// console stream's buffer already holds, read in one pass over it.
//
// A note is a letter, a delay, the byte that ends the delay, and the answer
// to kAnotherPrompt, with the blanks before each: exactly what getnote() and
// the answer's get_char() would extract, with the same values. This is the
// dialogue's reading of notes, as note_entry.h is: the console stream only
// offers its buffer. The pass works in two stages. The first maps the
// blanks of the buffer, 64 bytes at a time (blank_bits), and from them the
// starts and ends of its tokens, the runs of non-blanks; the second takes
// the tokens in threes with counts of trailing zeros, each step independent
// of the work on the note before. A note is taken when it is three tokens:
// a letter of one byte, a delay that is all one number (a blank cannot
// continue a number), whose value comes from the NoteReader's DelayCache,
// which the general road fills too, and an answer of one byte.
//
// Anything else stops the pass before the note: items not apart ("C0.5",
// "0.5y", "yC"), a token that is more than a number or not one ("0x10",
// "1e"), or a note that reaches the end of the buffer. The dialogue's
// general road then reads that note, as it reads every note at a terminal.
#ifndef SONGENTRY_BUFFERED_NOTES_H_
#define SONGENTRY_BUFFERED_NOTES_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dialogue/console_stream.h"
#include "dialogue/entry_loop.h"
#include "dialogue/note_entry.h"
#include "number/byte_lanes.h"
#include "number/delay_cache.h"
#include "songfile/note.h"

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

// The map may be taken at any byte up to the sentinel, and reads
// kBlankBitsWidth bytes from there; the cache reads 24 at a token and 8
// at the blank after it.
static_assert(ConsoleStream::kReadAhead >= kBlankBitsWidth - 1);
static_assert(ConsoleStream::kSentinel == '\0');  // not a blank

// The tokens of the buffer, the runs of bytes that are not blanks, in
// order: their starts and ends (the blank after each) are bits in masks of
// one window of kBlankBitsWidth bytes at a time, and each is taken with a
// count of trailing zeros. Starts and ends alternate, so when the window
// has no end left, it has no start left either.
class Tokens {
 public:
  // The tokens from `first`, whatever precedes it, that end before `end`,
  // the sentinel's place.
  Tokens(const char* first, const char* end) : window_(first), end_(end) {
    map(/*blank_before=*/true);
  }

  // The next token, [*start, *stop); false if none is left that ends
  // before `end`, or it is longer than `longest` bytes: glued notes are
  // one token to the buffer's end, not to be searched through per note.
  bool next(const char** start, const char** stop, ptrdiff_t longest) {
    while (starts_ == 0) {
      if (!move_on()) return false;
    }
    *start = window_ + std::countr_zero(starts_);
    starts_ &= starts_ - 1;
    while (stops_ == 0) {
      if (window_ - *start > longest || !move_on()) return false;
    }
    *stop = window_ + std::countr_zero(stops_);
    stops_ &= stops_ - 1;
    return true;
  }

 private:
  // The masks of the window at window_.
  void map(bool blank_before) {
    const uint64_t blanks = blank_bits(window_);
    const uint64_t others = ~blanks;
    const uint64_t other_before = others << 1 | (blank_before ? 0 : 1);
    // The sentinel is no blank, and what follows it is not input.
    const auto size = end_ - window_;
    const uint64_t input =
        size >= kBlankBitsWidth ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
    starts_ = others & ~other_before & input;
    stops_ = blanks & other_before & input;
    last_blank_ = (blanks >> (kBlankBitsWidth - 1)) != 0;
  }
  bool move_on() {
    if (end_ - window_ <= kBlankBitsWidth) return false;
    window_ += kBlankBitsWidth;
    map(last_blank_);
    return true;
  }

  const char* window_;
  const char* const end_;
  uint64_t starts_;
  uint64_t stops_;
  bool last_blank_;
};

}  // namespace buffered_notes_internal

// A note taken and the blank after it are kLeastBufferedNote bytes or more.
inline constexpr size_t kLeastBufferedNote = 6;  // "C 1 y "

// The most notes that take_buffered_notes can take from what `stream`
// buffers now: room for that many records is room enough.
inline size_t most_buffered_notes(const ConsoleStream& stream) {
  return static_cast<size_t>(stream.buffered_end() - stream.buffered_begin()) /
         kLeastBufferedNote;
}

// What take_buffered_notes took: how many notes, and, when it took any, the
// last one's answer.
struct BufferedNotes {
  uint64_t taken = 0;
  char answer = 0;
};

// Takes the whole notes that the stream of `reader` has buffered, one after
// another while the answer asks for another note, when the stream holds its
// prompts (not for a terminal, where each prompt goes out as it is given):
// for each, the three prompts the dialogue would have given one by one are
// held and add(letter, delay) is called. It stops, having consumed and held
// nothing for it, at the first note it does not take (see above), which the
// dialogue's general road then reads. Nothing is read from standard input.
// Returns what it took.
template <typename Add>
BufferedNotes take_buffered_notes(NoteReader& reader, Add add) {
  using namespace buffered_notes_internal;
  ConsoleStream& stream = reader.stream();
  if (!stream.holds_prompts()) return {};
  const char* p = stream.buffered_begin();
  // A letter glued to what follows it ("C0.5") is seen before the map,
  // which the general road's notes would otherwise each pay for.
  const char* letter_first = p;
  while (is_blank(*letter_first)) ++letter_first;
  if (!is_blank(letter_first[1])) return {};
  DelayCache& delays = reader.delays();
  Tokens tokens(p, stream.buffered_end());
  uint64_t taken = 0;
  for (;;) {
    // A letter, a delay and an answer, each a token of its own.
    const char* letter;
    const char* letter_end;
    const char* delay;
    const char* delay_end;
    const char* reply;
    const char* reply_end;
    if (!tokens.next(&letter, &letter_end, 1) || letter_end != letter + 1 ||
        !tokens.next(&delay, &delay_end,
                     static_cast<ptrdiff_t>(DelayCache::kLongestText)) ||
        !tokens.next(&reply, &reply_end, 1) || reply_end != reply + 1) {
      break;
    }
    uint32_t bits;
    if (!delays.find(delay, delay_end, &bits)) break;
    p = reply + 1;
    add(*letter, std::bit_cast<float>(bits));
    ++taken;
    if (!asks_for_another(*reply)) break;
  }
  stream.consume_to(p);
  stream.hold_prompts(
      std::string_view(kNotePrompts.data(), kNotePrompts.size()), taken);
  // p is past the last answer taken.
  return {taken, taken != 0 ? p[-1] : char{0}};
}

}  // namespace songentry

#endif  // SONGENTRY_BUFFERED_NOTES_H_
