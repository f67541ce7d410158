#include "dialogue/note_entry.h"

#include "dialogue/console_stream.h"

namespace songentry {
namespace {

NoteEntry failure_of(Extraction extraction) {
  return extraction == Extraction::kStopped ? NoteEntry::kStopped
                                            : NoteEntry::kConsoleFailed;
}

}  // namespace

NoteEntry Note::getnote(ConsoleStream& console) {
  console.prompt(kLetterPrompt);
  Extraction got = console.get_char(&letter);
  if (got == Extraction::kEnd) return NoteEntry::kNoLetter;
  if (got != Extraction::kValue) return failure_of(got);
  return getdelay(console, this);
}

NoteEntry getdelay(ConsoleStream& console, Note* note) {
  console.prompt(kDelayPrompt);
  Extraction got = console.get_delay(&note->delay);
  if (got == Extraction::kEnd) return NoteEntry::kNoDelay;
  if (got == Extraction::kMalformed) return NoteEntry::kBadDelay;
  if (got != Extraction::kValue) return failure_of(got);
  return NoteEntry::kWhole;
}

}  // namespace songentry
