// The dialogue from the first note to the last.
#ifndef SONGENTRY_ENTRY_LOOP_H_
#define SONGENTRY_ENTRY_LOOP_H_

#include <string>

#include "console_stream.h"
#include "exit_status.h"
#include "song_writer.h"

namespace songentry {

inline constexpr char kAnotherPrompt[] = "\nEnter another note (y/n)? ";

// Asks for notes and hands each one read whole to `file`, for as long as the
// answer to kAnotherPrompt is 'y'; then flushes and closes `file`. `file`
// must be the wait listener of `console`. On a status other than success,
// *err says why.
ExitStatus run_entry_loop(ConsoleStream& console, SongWriter& file,
                          std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_ENTRY_LOOP_H_
