#include "buffered_notes.h"

#include "delay_scanner.h"

namespace songentry::buffered_notes_internal {

const char* scan_uncommon_buffered_delay(const char* p, const char* end,
                                         uint32_t* bits) {
  DelayScanner scanner;
  p = scanner.feed_uncommon(p, end);
  // kDone means that the byte that ended the number is in the buffer too;
  // a number that may go on past it, or is not one, is left to get_delay.
  if (scanner.status() != DelayScanner::Status::kDone) return nullptr;
  *bits = scanner.value_bits();
  return p;
}

}  // namespace songentry::buffered_notes_internal
