#include "song_writer.h"

#include "song_record.h"

namespace songentry {

namespace {

std::string notes(uint64_t count) {
  return count == 1 ? "1 note" : std::to_string(count) + " notes";
}

}  // namespace

bool SongWriter::flush() {
  if (failed_) return false;
  if (pending_.empty()) return true;
  if (!file_.append(pending_.view(), &error_)) {
    failed_ = true;
    error_ += " (" + notes(pending_notes_) + " not stored)";
    return false;
  }
  pending_.clear();
  stored_notes_ += pending_notes_;
  pending_notes_ = 0;
  return true;
}

bool SongWriter::close() {
  if (!flush()) return false;
  if (!file_.close(&error_)) {
    failed_ = true;
    // The records were written, but a failing close may mean that some of
    // them never reached the disk.
    error_ += " (" + notes(stored_notes_) + " may not be stored)";
    return false;
  }
  return true;
}

}  // namespace songentry
