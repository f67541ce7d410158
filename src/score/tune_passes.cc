#include "score/tune_passes.h"

#include <algorithm>
#include <optional>

#include "songfile/song_reader.h"

namespace songentry {

TunePasses::Scan TunePasses::scan() {
  rereadable_ = file_.rewind();
  SongReader reader(file_);
  TuneBuilder builder(meaning_, /*keep_notes=*/!rereadable_);
  Note note;
  SongReader::Next next;
  Scan scan = Scan::kWhole;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
    if (!builder.add(note, &error_)) {
      scan = Scan::kRefused;
      break;
    }
  }
  if (next == SongReader::Next::kDamaged) scan = Scan::kDamaged;
  if (next == SongReader::Next::kReadFailed) scan = Scan::kReadFailed;
  if (scan == Scan::kDamaged || scan == Scan::kReadFailed) {
    error_ = reader.error();
  }
  records_ = reader.notes_read();
  summary_ = std::move(builder.tune());
  return scan;
}

bool TunePasses::for_each_note(const Visit& visit, std::string* err) {
  if (!rereadable_) {
    return std::ranges::all_of(
        summary_.notes, [&](const TuneNote& note) { return visit(note, err); });
  }
  if (!file_.rewind()) {
    *err = "cannot read " + name_ + " again";
    return false;
  }
  SongReader reader(file_);
  TuneBuilder builder(meaning_, /*keep_notes=*/false);
  Note note;
  std::optional<TuneNote> added;
  while (reader.notes_read() < records_) {
    const SongReader::Next next = reader.next(&note);
    if (next == SongReader::Next::kReadFailed) {
      *err = reader.error();
      return false;
    }
    if (next != SongReader::Next::kNote || !builder.add(note, err, &added)) {
      *err = name_ + " changed while it was read";
      return false;
    }
    if (added && !visit(*added, err)) return false;
  }
  if (builder.tune().note_count != summary_.note_count) {
    *err = name_ + " changed while it was read";
    return false;
  }
  return true;
}

NoteFeed feed_of(TunePasses& passes) {
  return [&passes](const TunePasses::Visit& visit, std::string* err) {
    return passes.for_each_note(visit, err);
  };
}

NoteFeed feed_of(const Tune& tune) {
  return [&tune](const TunePasses::Visit& visit, std::string* err) {
    return std::ranges::all_of(
        tune.notes, [&](const TuneNote& note) { return visit(note, err); });
  };
}

}  // namespace songentry
