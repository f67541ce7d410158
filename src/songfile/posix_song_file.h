// The song file on the real disk: the appender (song_append.h) and the
// snapshot (song_snapshot.h) over the files of os/posix_system.h, with the
// real clock and stop signals. Each open function names the file as
// escape_bytes(path) in its messages, never waits and never ends the
// program: a wait for another run's lock happens in a later call, which
// tells of a stop signal through the file's stop_signal().
#ifndef SONGENTRY_POSIX_SONG_FILE_H_
#define SONGENTRY_POSIX_SONG_FILE_H_

#include <memory>
#include <string>

#include "os/system.h"
#include "songfile/song_append.h"

namespace songentry {

// Opens the song file at `path` for reading and appending, creating it with
// mode 0600 (less the umask) when it is missing; never truncates it. Refuses
// anything but a regular file. The caller then checks it (SongFile::check)
// before the first prompt. The stop signals are held through each check
// and append, so that none lands inside a write. Returns null with *err set
// on failure.
std::unique_ptr<SongFile> open_posix_song_file(const std::string& path,
                                               const SongFileOptions& options,
                                               std::string* err);

// Opens a song file for reading its notes while other runs may append to
// it, as a SongSnapshot, which tells `notify` of a wait for the lock. A
// device, a socket or a directory is refused; a FIFO or a pipe is read to
// its end.
std::unique_ptr<InputFile> open_posix_song_to_read(const std::string& path,
                                                   const Notify& notify,
                                                   std::string* err);

// The same for the song file that a program's operand names: `path`, or
// standard input when it is kStandardInput ("-"), as the reading programs
// (songlist, songexport, songplay) take it. Messages name the file as
// shown_operand(path) does.
std::unique_ptr<InputFile> open_posix_song_operand_to_read(
    const std::string& path, const Notify& notify, std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_POSIX_SONG_FILE_H_
