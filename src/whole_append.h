// Appending to a song file so that it only ever holds whole records.
//
// A write can be cut short: the disk fills up, the file size limit is
// reached, the process gets a signal. What a short write left in the file
// would be the start of a record, and every note read back after it would
// be garbled; so on any failure the file is cut back to the size it had
// before the append began.
#ifndef SONGENTRY_WHOLE_APPEND_H_
#define SONGENTRY_WHOLE_APPEND_H_

#include <string>
#include <string_view>

#include "system.h"

namespace songentry {

// Appends all of `records` to `file`, called `name` in messages, or leaves
// the file as it was. The caller keeps other writers out meanwhile, so the
// size found at the start is where these records begin. On failure returns
// false and sets *err to "cannot write NAME: reason".
bool append_whole(DiskFile& file, const std::string& name,
                  std::string_view records, std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_WHOLE_APPEND_H_
