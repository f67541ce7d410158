#include "songfile/song_writer.h"

#include "songfile/song_record.h"

namespace songentry {

namespace {

std::string notes(uint64_t count) {
  return count == 1 ? "1 note" : std::to_string(count) + " notes";
}

}  // namespace

bool SongWriter::flush(bool before_wait) {
  if (failed_) return false;
  if (pending_.empty()) return true;
  size_t stored = 0;
  if (!file_.append(pending_.view(), &stored, &error_)) {
    failed_ = true;
    const uint64_t kept = whole_records_within(pending_.view(), stored).count;
    stored_notes_ += kept;
    if (stored == pending_.view().size()) {
      error_ +=
          " (" + notes(kept) + " written, but not known to be on the disk";
    } else {
      error_ += " (" + notes(pending_notes_ - kept) + " not stored";
    }
    // Reading stops here, so whatever followed in the input is not taken.
    if (before_wait) error_ += "; standard input was not read further";
    error_ += ")";
    return false;
  }
  pending_.clear();
  stored_notes_ += pending_notes_;
  pending_notes_ = 0;
  return true;
}

bool SongWriter::close() {
  if (!flush(false)) return false;
  if (!file_.close(&error_)) {
    failed_ = true;
    // Every record was written. Made durable as they went out, they are
    // on the disk whatever the close says; else a failing close may mean
    // that some of them never reached it.
    error_ += " (" + notes(stored_notes_) +
              (file_.durable() ? " written and flushed to the disk)"
                               : " written, but not known to be on the disk)");
    return false;
  }
  return true;
}

}  // namespace songentry
