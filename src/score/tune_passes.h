// A song file's tune read in passes, so that no export holds the whole
// tune in memory: the first pass learns what a format's header needs (the
// tune's length, its note count and the pitches it sounds) and whether the
// tune is refused, before anything is written; each later pass hands the
// notes over one at a time, in order.
//
// Every pass reads the same notes: a later pass stops where the first one
// stopped (at damage, say), and the read lock the file took at its first
// read keeps other runs from changing those bytes meanwhile. A song file
// that cannot be read twice (a pipe or a FIFO) has its notes held in memory
// by the first pass instead, the one case where memory grows with the tune.
#ifndef SONGENTRY_TUNE_PASSES_H_
#define SONGENTRY_TUNE_PASSES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "os/system.h"
#include "score/tune.h"

namespace songentry {

class TunePasses {
 public:
  enum class Scan {
    kWhole,       // every note of the file is in the tune
    kDamaged,     // the notes before the damage are the tune; see error()
    kRefused,     // a note was refused; see error()
    kReadFailed,  // see error()
  };

  // `name` is the file's name as messages show it.
  TunePasses(InputFile& file, const TuneMeaning& meaning, std::string name)
      : file_(file), meaning_(meaning), name_(std::move(name)) {}

  // The first pass. error() then says what stopped it, as SongReader and
  // TuneBuilder put it: "byte offset N: ..." for damage, "note N ..." for a
  // refusal, and a message naming the file for a failed read.
  Scan scan();
  const std::string& error() const { return error_; }
  // After scan(): the tune without its notes (unless the file cannot be
  // read twice); the counts, the length and the notices' figures.
  const Tune& summary() const { return summary_; }

  // Calls visit(note, err) for each note of the tune, in order, reading the
  // file again. A visit that returns false stops the pass, with *err as the
  // visit set it. Returns false, with *err set to a message naming the
  // file, also when the file cannot be read or no longer holds the notes
  // the first pass read.
  using Visit = std::function<bool(const TuneNote&, std::string*)>;
  bool for_each_note(const Visit& visit, std::string* err);

 private:
  InputFile& file_;
  TuneMeaning meaning_;
  std::string name_;
  Tune summary_;
  std::string error_;
  bool rereadable_ = false;
  // The song file's records the first pass read.
  uint64_t records_ = 0;
};

// Hands a tune's notes over in order, as TunePasses::for_each_note does:
// each call a whole pass, from the first note.
using NoteFeed =
    std::function<bool(const TunePasses::Visit& visit, std::string* err)>;
NoteFeed feed_of(TunePasses& passes);
// The notes held in a whole tune.
NoteFeed feed_of(const Tune& tune);

}  // namespace songentry

#endif  // SONGENTRY_TUNE_PASSES_H_
