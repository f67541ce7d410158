// The real console and song file, on POSIX file descriptors.
#ifndef SONGENTRY_POSIX_SYSTEM_H_
#define SONGENTRY_POSIX_SYSTEM_H_

#include <memory>
#include <string>

#include "system.h"

namespace songentry {

// Standard input and output (descriptors 0 and 1).
std::unique_ptr<Console> make_posix_console();

// Opens the song file at `path` for reading and appending, creating it with
// mode 0600 (less the umask) when it is missing; never truncates it.
// Returns null with *err set to "cannot open PATH: reason" on failure.
std::unique_ptr<SongFile> open_posix_song_file(const std::string& path,
                                               std::string* err);

// Opens the file at `path` for reading only. Returns null with *err set to
// "cannot open PATH: reason" on failure.
std::unique_ptr<InputFile> open_posix_input_file(const std::string& path,
                                                 std::string* err);

// Puts a placeholder on any of descriptors 0, 1 and 2 that is closed, so
// that the song file, opened next, can never take its place and receive
// prompts or be read as input. The placeholder (/dev/null) is opened the
// wrong way round, so using it fails as the closed descriptor would.
void hold_closed_standard_descriptors();

// Signals that would kill the program where it can report instead: a closed
// pipe on standard output (SIGPIPE) and the file size limit (SIGXFSZ) turn
// into write errors, so the song file is never left with a torn record.
void ignore_fatal_write_signals();

}  // namespace songentry

#endif  // SONGENTRY_POSIX_SYSTEM_H_
