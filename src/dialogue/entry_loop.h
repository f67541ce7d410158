// The dialogue from the first note to the last.
#ifndef SONGENTRY_ENTRY_LOOP_H_
#define SONGENTRY_ENTRY_LOOP_H_

#include <string>

#include "base/exit_status.h"
#include "os/system.h"

namespace songentry {

inline constexpr char kAnotherPrompt[] = "\nEnter another note (y/n)? ";

// Whether `answer`, the item read after kAnotherPrompt, asks for another
// note: only a lower-case y does; any other answer ends the run.
constexpr bool asks_for_another(char answer) { return answer == 'y'; }

// Asks for notes on `console` and stores each one read whole in
// `song_file`, for as long as the answer asks for another; then
// writes out the last records and closes `song_file`. Every note is in the
// file before the program next waits for input. On a status other than
// success, *err says why.
ExitStatus run_entry_loop(Console& console, SongFile& song_file,
                          std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_ENTRY_LOOP_H_
