#include "dialogue/console_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dialogue/terminal_keys.h"

namespace songentry {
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

Extraction ConsoleStream::refill() {
  if (failed_) return Extraction::kFailed;
  if (ended_) return Extraction::kEnd;
  if (listener_ != nullptr && !listener_->before_wait())
    return Extraction::kStopped;
  if (!flush()) return Extraction::kFailed;
  std::string reason;
  long n = console_.read(buffer_.get(), kBufferSize, &reason);
  if (n < 0) {
    failed_ = true;
    error_ = "cannot read standard input: " + reason;
    return Extraction::kFailed;
  }
  pos_ = buffer_.get();
  end_ = pos_ + n;
  buffer_[n] = kSentinel;
  if (n == 0) {
    ended_ = true;
    return Extraction::kEnd;
  }
  if (input_terminal_) {
    // What was typed is echoed, keys and all: Enter ends its line.
    line_open_ = buffer_[n - 1] != '\n';
    drop_terminal_keys_read();
  }
  return Extraction::kValue;
}

void ConsoleStream::drop_terminal_keys_read() {
  const auto size = static_cast<size_t>(end_ - pos_);
  const size_t kept = drop_terminal_keys(buffer_.get(), size);
  if (kept == size) return;
  end_ = pos_ + kept;
  buffer_[kept] = kSentinel;
  if (keys_told_) return;
  keys_told_ = true;
  report(kTerminalKeysIgnored);
}

Extraction ConsoleStream::skip_blanks_after_refill() {
  for (;;) {
    const Extraction got = refill();
    if (got != Extraction::kValue) return got;
    while (pos_ != end_ && is_blank(*pos_)) ++pos_;
    if (pos_ != end_) return Extraction::kValue;
  }
}

void ConsoleStream::discard_line() {
  const char* line_end = std::find(pos_, end_, '\n');
  pos_ = line_end == end_ ? end_ : line_end + 1;
}

}  // namespace songentry
