// The real console and song file, on POSIX file descriptors.
#ifndef SONGENTRY_POSIX_SYSTEM_H_
#define SONGENTRY_POSIX_SYSTEM_H_

#include <functional>
#include <memory>
#include <string>

#include "system.h"

namespace songentry {

// Standard input and output (descriptors 0 and 1).
std::unique_ptr<Console> make_posix_console();

// Tells the user something and goes on (the program's report_error).
using Notify = std::function<void(const std::string&)>;

struct SongFileOptions {
  // Makes the records durable (fdatasync) after each append: for a person
  // at a terminal, whose typing exists nowhere else.
  bool durable = false;
  // Told of a wait for another run's lock, of a torn tail cut off, and of a
  // file system without locks.
  Notify notify;
};

// Opens the song file at `path` for reading and appending, creating it with
// mode 0600 (less the umask) when it is missing; never truncates it. Refuses
// anything but a regular file. Then, under the lock, checks the whole file,
// cutting off a torn record at its end and refusing a damaged file (see
// song_append.h). Returns null with *err set on failure; when a stop signal
// ended a wait for another run's lock, *stop_signal is that signal.
std::unique_ptr<SongFile> open_posix_song_file(const std::string& path,
                                               const SongFileOptions& options,
                                               int* stop_signal,
                                               std::string* err);

// Opens a song file for reading its notes while other runs may append to
// it: under a read lock, taken only for that moment (a wait for it is told
// through `notify`), it learns the file's size, and reads no further, so it
// never sees the half of a record another run is writing. Without lock
// support it reads to the end. A stop signal during the wait ends the
// program as that signal does.
std::unique_ptr<InputFile> open_posix_song_to_read(const std::string& path,
                                                   const Notify& notify,
                                                   std::string* err);

// Ends the program as `sig` (a stop signal, perhaps held) ends it, so the
// shell sees 128 + sig.
[[noreturn]] void die_of_signal(int sig);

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
