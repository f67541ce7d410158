#include "song_writer.h"

#include "song_record.h"

namespace songentry {

void SongWriter::add(const Note& note) {
  char record[kMaxStoredRecordSize];
  const size_t size = encode_record(note, record);
  pending_.append(record, size);
  ++pending_notes_;
}

bool SongWriter::flush() {
  if (failed_) return false;
  if (pending_.empty()) return true;
  if (!file_.append(pending_.view(), &error_)) {
    failed_ = true;
    error_ += pending_notes_ == 1 ? " (1 note not stored)"
                                  : " (" + std::to_string(pending_notes_) +
                                        " notes not stored)";
    return false;
  }
  pending_.clear();
  pending_notes_ = 0;
  return true;
}

bool SongWriter::close() {
  if (!flush()) return false;
  if (!file_.close(&error_)) {
    failed_ = true;
    return false;
  }
  return true;
}

}  // namespace songentry
