// A note's entry at the console: the prompts for its letter and its delay,
// the reading of its items from the console stream's bytes, and what became
// of the reading. Note::getnote (songfile/note.h) is defined here, so that
// the song file's library holds no console code.
#ifndef SONGENTRY_NOTE_ENTRY_H_
#define SONGENTRY_NOTE_ENTRY_H_

#include <cstddef>
#include <string>

#include "dialogue/console_stream.h"
#include "number/delay_cache.h"
#include "songfile/note.h"

namespace songentry {

// What Note::getnote and getdelay read. Only kWhole leaves a note that was
// read whole; otherwise the fields are not to be used.
enum class NoteEntry {
  kWhole,          // letter and delay were both read
  kNoLetter,       // standard input ended where a letter was expected
  kNoDelay,        // standard input ended after the letter
  kBadDelay,       // the delay is not a number; see NoteReader::found()
  kConsoleFailed,  // see ConsoleStream::error()
  kStopped,        // the wait listener stopped the dialogue
};

inline constexpr char kLetterPrompt[] = "\nEnter letter: ";
inline constexpr char kDelayPrompt[] = "\nEnter delay: ";

// The console as the dialogue reads notes from it: a console stream, and
// the reading of a note's items over the bytes that the stream offers. A
// letter is one byte, which the stream extracts itself; a delay is a number
// of the grammar of delay_scanner.h, read here. Both roads of the dialogue
// read their delays through one reader, so that they share its cache:
// Note::getnote and the quick road (buffered_notes.h).
class NoteReader {
 public:
  // The stream over `console`, with `listener` as its wait listener (see
  // ConsoleStream).
  NoteReader(Console& console, WaitListener* listener)
      : stream_(console, listener) {}

  ConsoleStream& stream() { return stream_; }
  const ConsoleStream& stream() const { return stream_; }

  // Extracts a delay, which may span any number of reads of standard
  // input. kMalformed when the item is not a number; found() then shows
  // it. A delay buffered whole is looked up in delays() by its text.
  Extraction get_delay(float* delay);
  // The values of the delays read so far, by their text.
  DelayCache& delays() { return delays_; }

  // After kMalformed: the start of the rejected item, escaped so that it is
  // safe to show on a terminal.
  std::string found() const;

 private:
  static constexpr size_t kFoundLimit = 24;

  // Adds [first, last) to the text that found() shows, up to its limit.
  void keep_found(const char* first, const char* last);

  ConsoleStream stream_;
  DelayCache delays_;
  std::string found_;
  bool found_cut_ = false;
};

// Prompts for and reads the delay alone into *delay, as Note::getnote does
// after the letter: to ask for it again after kBadDelay. Never kNoLetter.
NoteEntry getdelay(NoteReader& reader, float* delay);

}  // namespace songentry

#endif  // SONGENTRY_NOTE_ENTRY_H_
