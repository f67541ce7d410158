// The real console and files, on POSIX file descriptors: the bottom floor,
// system calls and nothing of the programs' policy.
#ifndef SONGENTRY_POSIX_SYSTEM_H_
#define SONGENTRY_POSIX_SYSTEM_H_

#include <memory>
#include <string>

#include "os/system.h"
#include "songfile/song_append.h"

namespace songentry {

// The fcntl(2) record lock on the whole file open as `fd` (offset 0,
// length 0), for lock_whole_file (file_lock.h). The locks are the
// process's: closing any descriptor of the file drops them.
class PosixFileLock : public LockableFile {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // kUnsupported for the answers of a file system without record locks
  // (ENOLCK, EOPNOTSUPP, EINVAL, ENOSYS), kFailed for any other error.
  TryLock try_lock(LockKind kind, std::string* err) override;
  void unlock() override;
  void lock_holder(LockKind kind, long* pid, bool* writing) override;

 private:
  int fd_;
};

// Standard input and output (descriptors 0 and 1). With
// `hold_stop_signals`, a stop signal ends the program only while it reads
// or writes the console, which is where it waits; at any other moment the
// signal waits for the next of those (see stop_signals.h).
std::unique_ptr<Console> make_posix_console(bool hold_stop_signals = false);

// Both open functions below name the file in their messages as
// escape_bytes(path), never wait and never end the program: a wait for
// another run's lock happens in a later call, which tells of a stop signal
// through the file's stop_signal(). Only a regular file is a song file.

// Opens the song file at `path` for reading and appending, creating it with
// mode 0600 (less the umask) when it is missing; never truncates it. Refuses
// anything but a regular file. The caller then checks it (SongFile::check)
// before the first prompt. Returns null with *err set on failure.
std::unique_ptr<SongFile> open_posix_song_file(const std::string& path,
                                               const SongFileOptions& options,
                                               std::string* err);

// Opens a song file for reading its notes while other runs may append to
// it: at the first read, under a shared lock taken only for that moment (a
// wait for it is told through `notify`), it learns the file's size, and
// reads no further, so it never sees the half of a record another run is
// writing. Without lock support it reads to the end. A device, a socket or a
// directory is refused; a FIFO or a pipe is read to its end.
std::unique_ptr<InputFile> open_posix_song_to_read(const std::string& path,
                                                   const Notify& notify,
                                                   std::string* err);

// Puts a placeholder on any of descriptors 0, 1 and 2 that is closed, so
// that the song file, opened next, can never take its place and receive
// prompts or be read as input. The placeholder (/dev/null) is opened the
// wrong way round, so using it fails as the closed descriptor would.
void hold_closed_standard_descriptors();

}  // namespace songentry

#endif  // SONGENTRY_POSIX_SYSTEM_H_
