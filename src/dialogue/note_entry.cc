#include "dialogue/note_entry.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/blank.h"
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

NoteEntry failure_of(Extraction extraction) {
  return extraction == Extraction::kStopped ? NoteEntry::kStopped
                                            : NoteEntry::kConsoleFailed;
}

}  // namespace

NoteEntry Note::getnote(NoteReader& reader) {
  ConsoleStream& console = reader.stream();
  console.prompt(kLetterPrompt);
  Extraction got = console.get_char(&letter);
  if (got == Extraction::kEnd) return NoteEntry::kNoLetter;
  if (got != Extraction::kValue) return failure_of(got);
  return getdelay(reader, &delay);
}

NoteEntry getdelay(NoteReader& reader, float* delay) {
  reader.stream().prompt(kDelayPrompt);
  Extraction got = reader.get_delay(delay);
  if (got == Extraction::kEnd) return NoteEntry::kNoDelay;
  if (got == Extraction::kMalformed) return NoteEntry::kBadDelay;
  if (got != Extraction::kValue) return failure_of(got);
  return NoteEntry::kWhole;
}

Extraction NoteReader::get_delay(float* delay) {
  Extraction got = stream_.skip_blanks();
  if (got != Extraction::kValue) return got;
  const char* first = stream_.buffered_begin();
  const char* end = stream_.buffered_end();
  // A number buffered whole, up to a byte that cannot continue it, is
  // looked up by its text. The stream's sentinel ends the search at the
  // buffer's end, and its read-ahead covers what the cache reads.
  const char* text_end = first;
  while (text_end - first <= ptrdiff_t{DelayCache::kLongestText} &&
         may_continue_number(*text_end)) {
    ++text_end;
  }
  uint32_t bits;
  if (text_end != first && text_end != end && !may_continue_number(*text_end) &&
      delays_.find(first, text_end, &bits)) {
    std::memcpy(delay, &bits, sizeof bits);
    stream_.consume_to(text_end);
    return Extraction::kValue;
  }
  found_.clear();
  found_cut_ = false;
  DelayScanner scanner;
  const char* item = first;
  const char* p = first;
  for (;;) {
    p = scanner.feed(p, end);
    if (scanner.status() != DelayScanner::Status::kNeedMore) break;
    // The buffer is about to be reused: keep what a message may show.
    keep_found(item, end);
    stream_.consume_to(end);
    got = stream_.read_more();
    item = p = stream_.buffered_begin();
    end = stream_.buffered_end();
    if (got == Extraction::kEnd) {
      scanner.finish();
      break;
    }
    if (got != Extraction::kValue) return got;
  }
  stream_.consume_to(p);
  if (scanner.status() == DelayScanner::Status::kDone) {
    *delay = scanner.value();
    return Extraction::kValue;
  }
  // Show the rest of the rejected item as far as it is already buffered:
  // reading more could make the program wait just to word a message.
  const char* rest = p;
  while (rest != end && !is_blank(*rest)) ++rest;
  keep_found(item, rest);
  return Extraction::kMalformed;
}

void NoteReader::keep_found(const char* first, const char* last) {
  size_t room = kFoundLimit - found_.size();
  size_t size = static_cast<size_t>(last - first);
  found_.append(first, std::min(room, size));
  if (size > room) found_cut_ = true;
}

std::string NoteReader::found() const {
  std::string text = escape_bytes(found_);
  if (found_cut_) text += "...";
  return text;
}

}  // namespace songentry
