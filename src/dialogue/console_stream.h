// The console as the dialogue uses it: buffered prompts out, items in.
//
// Standard input is read as a stream of items, not of lines: runs of bytes
// apart from each other by blanks (see blank.h). Every extraction first
// skips blanks; a character extraction then takes one byte. An item of any
// other kind, such as a delay, is the business of its reader, which works
// on the buffer the stream offers and asks it for more input when the
// item goes on past it (skip_blanks, consume_to, read_more). What follows
// an item stays for the next extraction.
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
//
// At a terminal, moreover, the keys that send escape sequences (arrows,
// function keys) are dropped from each read (terminal_keys.h), and the
// first time one is, report() says once that they are ignored. Piped input
// is taken as it is, every byte.
//
// Once a read has found the end of the input, the input stays ended: the
// end-of-input key at a terminal, which hands over a number typed without
// Enter, ends the input the second time it is pressed, not the third.
//
// The stream moves bytes; what a note is, and what a delay is, is the
// dialogue's (note_entry.h, buffered_notes.h).
#ifndef SONGENTRY_CONSOLE_STREAM_H_
#define SONGENTRY_CONSOLE_STREAM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/blank.h"
#include "base/byte_buffer.h"
#include "base/wait_listener.h"
#include "os/system.h"

namespace songentry {

enum class Extraction {
  kValue,      // the item was read
  kEnd,        // standard input ended before the item began
  kMalformed,  // the item is not of the kind asked for (or ended inside)
  kFailed,     // standard input or output failed; see error()
  kStopped,    // the wait listener stopped the dialogue
};

class ConsoleStream {
 public:
  // The byte at buffered_end(), which is not a blank, so that a run of
  // blanks always ends at or before it.
  static constexpr char kSentinel = '\0';
  // How many bytes after the sentinel may be read too: they are defined
  // but are not input (zeros, or what an earlier, longer read left).
  static constexpr size_t kReadAhead = 63;

  ConsoleStream(Console& console, WaitListener* listener);

  void prompt(std::string_view text) {
    output_.append(text);
    if (terminal_) flush();
  }
  Extraction get_char(char* c) {
    const Extraction got = skip_blanks();
    if (got != Extraction::kValue) return got;
    *c = *pos_++;
    return Extraction::kValue;
  }
  // Skips blanks, reading standard input as needed: kValue when the byte
  // at buffered_begin() is not a blank, the first of an item. Never
  // kMalformed.
  Extraction skip_blanks() {
    while (pos_ != end_ && is_blank(*pos_)) ++pos_;
    return pos_ != end_ ? Extraction::kValue : skip_blanks_after_refill();
  }
  // Writes out the buffered prompts. Returns false on failure (see error()).
  bool flush();

  // The input read and not yet extracted: [buffered_begin(),
  // buffered_end()). The stream reads nothing more while a caller works on
  // it, and *buffered_end() is kSentinel, followed by kReadAhead readable
  // bytes.
  const char* buffered_begin() const { return pos_; }
  const char* buffered_end() const { return end_; }
  // Extracts the buffered bytes before `p`, which lies in [buffered_begin(),
  // buffered_end()].
  void consume_to(const char* p) { pos_ = p; }
  // For an item that goes on past the buffer, once all of it is extracted:
  // reads the next block of standard input, as skip_blanks() does, the
  // wait listener and the buffered prompts first. kValue when the read
  // brought bytes, which may be blanks; kEnd, with nothing buffered, once
  // the input has ended. Never kMalformed.
  Extraction read_more() { return refill(); }
  // Whether prompts wait in the buffer for the next read, as they do when
  // standard output is not a terminal and nothing has failed. Only then may
  // a caller answer them from the buffered input with hold_prompts().
  bool holds_prompts() const { return !terminal_ && !failed_; }
  // Buffers `count` copies of `text` as prompt() does, without writing them
  // even to a terminal: for prompts whose answers are already buffered.
  // `text` must stay as it is until the next flush().
  void hold_prompts(std::string_view text, size_t count);

  bool input_is_terminal() const { return input_terminal_; }
  // Whether a read has found the end of standard input (see above).
  bool input_ended() const { return ended_; }
  // Tells of a problem that the dialogue goes on after (Console::report),
  // on a line of its own: standard error is usually the same terminal.
  void report(std::string_view message) {
    end_line();
    console_.report(message);
  }
  // Drops the rest of the input line: through the next line feed, or, if
  // none has been read yet, all the input read so far. It never waits.
  void discard_line();
  // When standard output is a terminal and the cursor is not at the start
  // of a line, ends that line, so that what comes next starts on a line of
  // its own. The cursor is left after the last prompt written, or after
  // the last line typed at the terminal if that came later and did not end
  // with Enter; the lines typed show only when standard input is a
  // terminal, which echoes them.
  void end_line() {
    if (terminal_ && line_open_) prompt("\n");
  }

  // After kFailed: what failed and why.
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kBufferSize = size_t{64} * 1024;

  Extraction refill();
  // What flush() writes when prompts are held, joined in copies_; then,
  // after the write, the copies that the rest of output_ was copied over.
  std::string_view join_held();
  void restore_copies();
  Extraction skip_blanks_after_refill();
  // At a terminal: drops the keys that are not characters from what the
  // last read brought.
  void drop_terminal_keys_read();

  Console& console_;
  WaitListener* listener_;
  bool terminal_;
  bool input_terminal_;
  bool failed_ = false;
  bool ended_ = false;
  // Whether the terminal's cursor is after a prompt or typed text that did
  // not end its line (see end_line()).
  bool line_open_ = false;
  // Whether the user has been told that keys other than characters are
  // ignored.
  bool keys_told_ = false;
  std::string error_;
  // What flush() writes: the first held_at_ bytes of output_, held_ copies
  // of held_text_, then the rest of output_.
  //
  // A held note has three prompts, more bytes than its input, so the copies
  // are not made for each flush. copies_ keeps copies of the text from one
  // flush to the next, after kRoomBeforeCopies bytes of room for the first
  // part of output_; the rest is copied over the copies after the held
  // ones, for one write of it all, and the copies are then put back.
  static constexpr size_t kRoomBeforeCopies = 1024;
  std::string_view held_text_;
  size_t held_ = 0;
  size_t held_at_ = 0;
  ByteBuffer output_;
  ByteBuffer copies_;
  std::string copies_text_;
  // kBufferSize, then room for kSentinel and kReadAhead.
  std::unique_ptr<char[]> buffer_;
  const char* pos_;
  const char* end_;
};

}  // namespace songentry

#endif  // SONGENTRY_CONSOLE_STREAM_H_
