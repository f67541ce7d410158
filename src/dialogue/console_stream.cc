#include "dialogue/console_stream.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "base/messages.h"
#include "number/delay_scanner.h"

namespace songentry {
namespace {

// The bytes that a number of the delay grammar is made of, by a table: the
// search for a buffered number's end tests one a byte.
constexpr auto kNumberBytes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c = '0'; c <= '9'; ++c) table[c] = true;
  for (unsigned char c : {'.', 'e', 'E', '+', '-'}) table[c] = true;
  return table;
}();

bool may_continue_number(char c) {
  return kNumberBytes[static_cast<unsigned char>(c)];
}

}  // namespace

ConsoleStream::ConsoleStream(Console& console, WaitListener* listener)
    : console_(console),
      listener_(listener),
      terminal_(console.output_is_terminal()),
      input_terminal_(console.input_is_terminal()),
      // Zeroed, so that the bytes after the sentinel are defined.
      buffer_(new char[kBufferSize + 1 + kReadAhead]()),
      pos_(buffer_.get()),
      end_(buffer_.get()) {
  buffer_[0] = kSentinel;
}

bool ConsoleStream::flush() {
  if (failed_) return false;
  const std::string_view bytes = held_ != 0 ? join_held() : output_.view();
  if (bytes.empty()) return true;
  std::string reason;
  const bool written = console_.write(bytes, &reason);
  if (held_ != 0) restore_copies();
  if (!written) {
    failed_ = true;
    error_ = "cannot write standard output: " + reason;
    return false;
  }
  line_open_ = bytes.back() != '\n';
  output_.clear();
  held_ = 0;
  return true;
}

void ConsoleStream::hold_prompts(std::string_view text, size_t count) {
  if (count == 0 || text.empty()) return;
  const size_t at = output_.view().size();
  if (held_ == 0 && at <= kRoomBeforeCopies) {
    held_at_ = at;
    held_text_ = text;
    held_ = count;
  } else if (held_ != 0 && at == held_at_ && text == held_text_) {
    held_ += count;
  } else {
    output_.append_copies(text, count);
  }
}

std::string_view ConsoleStream::join_held() {
  const size_t size = held_text_.size();
  const size_t held_size = held_ * size;
  const std::string_view before = output_.view().substr(0, held_at_);
  const std::string_view after = output_.view().substr(held_at_);
  const size_t joined_copies = (held_size + after.size() + size - 1) / size;
  const size_t copies =
      copies_.empty() ? 0 : (copies_.view().size() - kRoomBeforeCopies) / size;
  if (copies_text_ != held_text_ || copies < joined_copies) {
    copies_text_ = held_text_;
    copies_.clear();
    copies_.room(kRoomBeforeCopies);
    copies_.added(kRoomBeforeCopies);
    // Whole copies, for the held ones and the rest of output_ after them;
    // twice as many as before when it grows, so that it rarely has to.
    copies_.append_copies(held_text_, std::max(joined_copies, 2 * copies));
  }
  char* first_copy = copies_.data() + kRoomBeforeCopies;
  if (!before.empty()) {
    std::memcpy(first_copy - before.size(), before.data(), before.size());
  }
  if (!after.empty()) {
    std::memcpy(first_copy + held_size, after.data(), after.size());
  }
  return {first_copy - before.size(), before.size() + held_size + after.size()};
}

void ConsoleStream::restore_copies() {
  const size_t size = held_text_.size();
  const size_t end = held_ * size + (output_.view().size() - held_at_);
  char* first_copy = copies_.data() + kRoomBeforeCopies;
  for (size_t at = held_ * size; at < end; at += size) {
    std::memcpy(first_copy + at, held_text_.data(), size);
  }
}

ConsoleStream::Fill ConsoleStream::refill() {
  if (failed_) return Fill::kFailed;
  if (ended_) return Fill::kEnd;
  if (listener_ != nullptr && !listener_->before_wait()) return Fill::kStopped;
  if (!flush()) return Fill::kFailed;
  std::string reason;
  long n = console_.read(buffer_.get(), kBufferSize, &reason);
  if (n < 0) {
    failed_ = true;
    error_ = "cannot read standard input: " + reason;
    return Fill::kFailed;
  }
  pos_ = buffer_.get();
  end_ = pos_ + n;
  buffer_[n] = kSentinel;
  if (n == 0) {
    ended_ = true;
    return Fill::kEnd;
  }
  // What was typed is echoed: Enter ends its line.
  if (input_terminal_) line_open_ = buffer_[n - 1] != '\n';
  return Fill::kData;
}

ConsoleStream::Fill ConsoleStream::skip_blanks_after_refill() {
  for (;;) {
    Fill fill = refill();
    if (fill != Fill::kData) return fill;
    while (pos_ != end_ && is_blank(*pos_)) ++pos_;
    if (pos_ != end_) return Fill::kData;
  }
}

Extraction ConsoleStream::extraction_of(Fill fill) {
  switch (fill) {
    case Fill::kData:
      return Extraction::kValue;
    case Fill::kEnd:
      return Extraction::kEnd;
    case Fill::kFailed:
      return Extraction::kFailed;
    case Fill::kStopped:
      break;
  }
  return Extraction::kStopped;
}

Extraction ConsoleStream::get_delay(float* delay) {
  Fill fill = skip_blanks();
  if (fill != Fill::kData) return extraction_of(fill);
  // A number buffered whole, up to a byte that cannot continue it, is
  // looked up by its text.
  const char* text_end = pos_;
  while (text_end - pos_ <= ptrdiff_t{DelayCache::kLongestText} &&
         may_continue_number(*text_end)) {
    ++text_end;
  }
  uint32_t bits;
  if (text_end != pos_ && text_end != end_ && !may_continue_number(*text_end) &&
      delays_.find(pos_, text_end, &bits)) {
    std::memcpy(delay, &bits, sizeof bits);
    pos_ = text_end;
    return Extraction::kValue;
  }
  found_.clear();
  found_cut_ = false;
  DelayScanner scanner;
  const char* item = pos_;
  for (;;) {
    pos_ = scanner.feed(pos_, end_);
    if (scanner.status() != DelayScanner::Status::kNeedMore) break;
    // The buffer is about to be reused: keep what a message may show.
    keep_found(item, end_);
    fill = refill();
    item = pos_;
    if (fill == Fill::kEnd) {
      scanner.finish();
      break;
    }
    if (fill != Fill::kData) return extraction_of(fill);
  }
  if (scanner.status() == DelayScanner::Status::kDone) {
    *delay = scanner.value();
    return Extraction::kValue;
  }
  // Show the rest of the rejected item as far as it is already buffered:
  // reading more could make the program wait just to word a message.
  const char* rest = pos_;
  while (rest != end_ && !is_blank(*rest)) ++rest;
  keep_found(item, rest);
  return Extraction::kMalformed;
}

void ConsoleStream::discard_line() {
  const char* line_end = std::find(pos_, end_, '\n');
  pos_ = line_end == end_ ? end_ : line_end + 1;
}

void ConsoleStream::keep_found(const char* first, const char* last) {
  size_t room = kFoundLimit - found_.size();
  size_t size = static_cast<size_t>(last - first);
  found_.append(first, std::min(room, size));
  if (size > room) found_cut_ = true;
}

std::string ConsoleStream::found() const {
  std::string text = escape_bytes(found_);
  if (found_cut_) text += "...";
  return text;
}

}  // namespace songentry
