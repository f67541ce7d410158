/*
 * Keeps writing what is left of the records until every byte is taken, and cuts the file back to
 * its first size when a write fails partway.
 */
#include "whole_append.h"

#include <cstdint>

namespace songentry {

bool append_whole(DiskFile& file, const std::string& name,
                  std::string_view records, std::string* err) {
  std::string reason;
  uint64_t start;
  if (!file.size(&start, &reason)) {
    *err = "cannot write " + name + ": " + reason;
    return false;
  }
  std::string_view rest = records;
  while (!rest.empty()) {
    long n = file.write(rest, &reason);
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // A write that takes nothing and reports nothing would never end.
    if (n == 0) reason = "nothing written";
    *err = "cannot write " + name + ": " + reason;
    // No cut is needed while rest is as long as records. *err is built first because truncate may
    // put its own reason in the same string.
    if (rest.size() != records.size() && !file.truncate(start, &reason)) {
      *err += "; cutting off the partly written records failed too: " + reason;
    }
    return false;
  }
  return true;
}

}  // namespace songentry
