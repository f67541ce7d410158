#include "dialogue/entry_loop.h"

#include <cstdint>

#include "dialogue/buffered_notes.h"
#include "dialogue/console_stream.h"
#include "dialogue/note_entry.h"
#include "songfile/note.h"
#include "songfile/song_record.h"
#include "songfile/song_writer.h"

namespace songentry {
namespace {

std::string bad_delay(uint64_t number, const NoteReader& reader) {
  return "expected a number for the delay of note " + std::to_string(number) +
         ", found \"" + reader.found() + "\"";
}

// A note that could not be read whole is not stored; the notes before it
// are, and the run ends with the reason.
ExitStatus incomplete_note(NoteEntry entry, uint64_t number,
                           const NoteReader& reader, std::string* err) {
  std::string which = "note " + std::to_string(number);
  switch (entry) {
    case NoteEntry::kNoDelay:
      *err = "standard input ended before the delay of " + which +
             "; it was not stored";
      return kExitIncomplete;
    case NoteEntry::kBadDelay:
      *err = bad_delay(number, reader) + "; it was not stored";
      return kExitIncomplete;
    case NoteEntry::kConsoleFailed:
      *err = reader.stream().error();
      return kExitIncomplete;
    case NoteEntry::kWhole:
    case NoteEntry::kNoLetter:
    case NoteEntry::kStopped:
      break;
  }
  return kExitSuccess;
}

// The dialogue itself; `file` is the wait listener of the stream `reader`
// reads.
//
// A function of its own, never inlined into run_entry_loop and so into
// main: there the loop measured slower (bench/hard_bench.py). Measure
// again before letting it be inlined.
[[gnu::noinline]] ExitStatus run_dialogue(NoteReader& reader, SongWriter& file,
                                          std::string* err) {
  ConsoleStream& console = reader.stream();
  Note note;
  char ch = 0;
  uint64_t notes = 0;
  ExitStatus status = kExitSuccess;
  do {
    // Most piped notes are in the input buffer whole, with their answer:
    // those take one pass, and the rest the general road below. The pass
    // encodes its records through a pointer of its own into the writer's
    // room for as many as the buffer can hold, and the writer counts them
    // once, after it: that measured faster than adding them one by one
    // (bench/hard_bench.py, uniform notes). The room is asked for at the
    // first note taken, as the general road's notes pass here too and take
    // none.
    char* record = nullptr;
    const BufferedNotes buffered =
        take_buffered_notes(reader, [&](char letter, float delay) {
          if (record == nullptr) {
            record = file.room(most_buffered_notes(console));
          }
          record += encode_record(Note{letter, delay}, record);
        });
    if (buffered.taken != 0) {
      file.added(record, buffered.taken);
      notes += buffered.taken;
      ch = buffered.answer;
      continue;  // to the test of the last answer
    }
    NoteEntry entry = note.getnote(reader);
    // A person who mistypes a delay is asked for it again and keeps the
    // letter, unless the input has ended; a script with a bad delay fails at
    // once, and loudly.
    while (entry == NoteEntry::kBadDelay && console.input_is_terminal() &&
           !console.input_ended()) {
      console.report(bad_delay(notes + 1, reader) + "; try again");
      console.discard_line();
      entry = getdelay(reader, &note.delay);
    }
    if (entry == NoteEntry::kStopped) break;
    if (entry != NoteEntry::kWhole) {
      status = incomplete_note(entry, notes + 1, reader, err);
      break;
    }
    file.add(note);
    ++notes;
    // A person may stop the program the moment the question shows, so at a
    // terminal the note is stored (and made durable) before a question that
    // goes out at once; held prompts go out after the records anyway, and
    // piped input keeps its records for the next wait.
    if (console.input_is_terminal() && !console.holds_prompts() &&
        !file.flush()) {
      break;
    }
    console.prompt(kAnotherPrompt);
    Extraction answer = console.get_char(&ch);
    if (answer == Extraction::kFailed) {
      *err = console.error();
      status = kExitIncomplete;
      break;
    }
    if (answer != Extraction::kValue) break;
  } while (asks_for_another(ch));

  // Records go out before prompts, here as before every wait: whatever
  // happens to standard output, the notes are kept.
  const bool stored = file.flush();
  // The shell's prompt, or the message that tells why the run ended, must
  // not start on the line of the program's last prompt.
  console.end_line();
  if (!stored) {
    *err = file.error();
    return kExitFileError;
  }
  // The records are written, so the prompts go out even if closing fails.
  const bool closed = file.close();
  const bool shown = console.flush();
  if (!closed) {
    *err = file.error();
    return kExitFileError;
  }
  if (!shown && status == kExitSuccess) {
    *err = console.error();
    status = kExitIncomplete;
  }
  return status;
}

}  // namespace

ExitStatus run_entry_loop(Console& console, SongFile& song_file,
                          std::string* err) {
  // The writer hears of every wait, so that the records are written before
  // the program waits for the user.
  SongWriter file(song_file);
  NoteReader reader(console, &file);
  return run_dialogue(reader, file, err);
}

}  // namespace songentry
