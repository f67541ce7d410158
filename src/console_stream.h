// The console as the dialogue uses it: buffered prompts out, items in.
//
// Standard input is read as a stream of items, not of lines. Every
// extraction first skips blanks (0x09-0x0D and 0x20); a character extraction
// then takes one byte, a delay extraction the longest number there (see
// delay_scanner.h). What follows stays for the next extraction.
//
// Prompts are buffered. Before every read of standard input, the read that
// may wait for the user, the wait listener runs and then every buffered
// prompt is written out, so a prompt is always on the screen before the
// program waits for an answer to it. When standard output is a terminal,
// each prompt is moreover written at once. With piped input this costs one
// write per block of input rather than one per prompt.
//
// When standard input is a terminal, a read returns at most one line: what
// was typed up to Enter (or up to the end-of-input key). So the rest of the
// line that a read brought is the rest of what the person typed on it.
#ifndef SONGENTRY_CONSOLE_STREAM_H_
#define SONGENTRY_CONSOLE_STREAM_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "blank.h"
#include "byte_buffer.h"
#include "byte_lanes.h"
#include "delay_scanner.h"
#include "messages.h"
#include "system.h"

namespace songentry {

// Told before the stream reads standard input, so that work that must be
// done before the program waits for the user gets done.
class WaitListener {
 public:
  virtual ~WaitListener() = default;
  // Returns false to stop the dialogue; the listener keeps the reason.
  virtual bool before_wait() = 0;
};

enum class Extraction {
  kValue,      // the item was read
  kEnd,        // standard input ended before the item began
  kMalformed,  // the item is not of the kind asked for (or ended inside)
  kFailed,     // standard input or output failed; see error()
  kStopped,    // the wait listener stopped the dialogue
};

class ConsoleStream {
  enum class Fill { kData, kEnd, kFailed, kStopped };

 public:
  ConsoleStream(Console& console, WaitListener* listener);

  void prompt(std::string_view text) {
    output_.append(text);
    if (terminal_) flush();
  }
  Extraction get_char(char* c) {
    Fill fill = skip_blanks();
    if (fill != Fill::kData) return extraction_of(fill);
    *c = *pos_++;
    return Extraction::kValue;
  }
  Extraction get_delay(float* delay);
  // The usual piped notes in one go. When standard output is not a
  // terminal, takes the whole notes that the buffer already holds (a
  // letter, a delay, the byte that ends the delay, and the answer, with the
  // blanks before each), one after another while the answer is 'y': each
  // is extracted as get_char, get_delay and get_char would, `prompts` (the
  // three prompts that the dialogue would have given one by one) appended,
  // and add(letter, delay) called. Returns how many it took; *answer then
  // holds the last one's answer. It stops, having consumed and appended
  // nothing for it, at the first note not held whole, which the general
  // path then reads. Nothing is read from standard input.
  // `Prompts` is a std::array, so that the copy's size is known here.
  template <typename Prompts, typename Add>
  uint64_t take_buffered_notes(const Prompts& prompts, Add add, char* answer);
  // Writes out the buffered prompts. Returns false on failure (see error()).
  bool flush();

  bool input_is_terminal() const { return input_terminal_; }
  // Tells of a problem that the dialogue goes on after (Console::report).
  void report(std::string_view message) { console_.report(message); }
  // Drops the rest of the input line: through the next line feed, or, if
  // none has been read yet, all the input read so far. It never waits.
  void discard_line();
  // When standard output is a terminal, ends the line that the last prompt
  // left open, so that what comes next starts on a line of its own.
  void end_line() {
    if (terminal_) prompt("\n");
  }

  // After kFailed: what failed and why.
  const std::string& error() const { return error_; }
  // After kMalformed: the start of the rejected item, escaped so that it is
  // safe to show on a terminal.
  std::string found() const;

 private:
  static constexpr size_t kBufferSize = size_t{64} * 1024;
  // Kept in the byte after the input read, so that a blank run always ends
  // before it and a loop over blanks needs no test of the buffer's end.
  static constexpr char kSentinel = '\0';
  // Room after the sentinel for the blank scans that begin at or before
  // it (see byte_lanes.h); zeroed once, so that they read defined bytes.
  static constexpr size_t kReadAhead = kBlankScanWidth - 1;
  static constexpr size_t kFoundLimit = 24;

  Fill refill();
  // Skips blanks; kData means a non-blank byte is at pos_.
  Fill skip_blanks() {
    while (pos_ != end_ && is_blank(*pos_)) ++pos_;
    return pos_ != end_ ? Fill::kData : skip_blanks_after_refill();
  }
  Fill skip_blanks_after_refill();
  // Skips blanks up to the sentinel at the buffer's end, which is none,
  // sixteen bytes at a time: most runs of blanks are one or two bytes, and
  // end in the first step, without a branch per byte. Reads up to fifteen
  // bytes past the sentinel, which the buffer has room for.
  static const char* skip_buffered_blanks(const char* p) {
    for (;;) {
      const int others = first_non_blank(p);
      if (others != kBlankScanWidth) return p + others;
      p += kBlankScanWidth;
    }
  }
  // The delay at p, when it ends before `end`, for take_buffered_notes;
  // nullptr otherwise.
  static const char* scan_buffered_delay(const char* p, const char* end,
                                         uint32_t* bits) {
    if (end - p >= kCommonDelayWindow) {
      const char* number_end = scan_common_delay(p, end, bits);
      if (number_end != nullptr) return number_end;
    }
    return scan_uncommon_buffered_delay(p, end, bits);
  }
  static const char* scan_uncommon_buffered_delay(const char* p,
                                                  const char* end,
                                                  uint32_t* bits);
  static Extraction extraction_of(Fill fill);
  // Adds [first, last) to the text that found() shows, up to its limit.
  void keep_found(const char* first, const char* last);

  Console& console_;
  WaitListener* listener_;
  bool terminal_;
  bool input_terminal_;
  bool failed_ = false;
  std::string error_;
  ByteBuffer output_;
  // kBufferSize, then room for kSentinel and kReadAhead.
  std::unique_ptr<char[]> buffer_;
  const char* pos_;
  const char* end_;
  std::string found_;
  bool found_cut_ = false;
};

// Inline, so that the loop keeps its place in the buffer in a register
// while the records are stored.
template <typename Prompts, typename Add>
uint64_t ConsoleStream::take_buffered_notes(const Prompts& prompts, Add add,
                                            char* answer) {
  // Prompts for a terminal go out one at a time, as they are given.
  if (terminal_ || failed_) return 0;
  const char* const end = end_;
  const char* p = pos_;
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
    output_.append(prompts.data(), prompts.size());
    float delay;
    std::memcpy(&delay, &bits, sizeof delay);
    add(letter, delay);
    ++taken;
    if (*answer != 'y') break;
  }
  pos_ = p;
  return taken;
}

}  // namespace songentry

#endif  // SONGENTRY_CONSOLE_STREAM_H_
