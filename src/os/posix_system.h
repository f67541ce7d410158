// The real console and files, on POSIX file descriptors: the bottom floor.
// Each call here is a system call, or a few made as one step on one
// descriptor (open it, then look at what it opened); what the programs do
// with them, such as when to lock and how far to read, is the song file's
// (songfile/posix_song_file.h) and runs over the interfaces of os/system.h.
#ifndef SONGENTRY_POSIX_SYSTEM_H_
#define SONGENTRY_POSIX_SYSTEM_H_

#include <memory>
#include <string>

#include "os/system.h"

namespace songentry {

// The fcntl(2) record lock on the whole file open as `fd` (offset 0,
// length 0), for lock_whole_file (songfile/file_lock.h). The locks are the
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

// Both open functions below name the file `name` in their messages, and
// never wait: the locks are taken in later calls. Each returns null with
// *err set to the whole message on failure.

// Opens the file at `path` for reading and appending, creating it with mode
// 0600 (less the umask) when it is missing; never truncates it. Refuses
// anything but a regular file, which alone can be cut back and holds what
// was written to it. Its reopen() opens the path again the same way.
std::unique_ptr<DiskFile> open_posix_disk_file(const std::string& path,
                                               const std::string& name,
                                               std::string* err);

// Opens the file at `path` for reading: a regular file, or a stream (a FIFO
// or a pipe), read in order, as *stream then says. A device or a socket may
// never end (/dev/zero), and a directory holds no notes: they are refused.
std::unique_ptr<ReadableFile> open_posix_file_to_read(const std::string& path,
                                                      const std::string& name,
                                                      bool* stream,
                                                      std::string* err);

// The same for standard input (descriptor 0), as the file `name`: a pipe
// or a FIFO is read in order, a regular file from its start. A terminal is
// refused as a device is.
std::unique_ptr<ReadableFile> open_posix_standard_input_to_read(
    const std::string& name, bool* stream, std::string* err);

// Puts a placeholder on any of descriptors 0, 1 and 2 that is closed, so
// that the song file, opened next, can never take its place and receive
// prompts or be read as input. The placeholder (/dev/null) is opened the
// wrong way round, so using it fails as the closed descriptor would.
void hold_closed_standard_descriptors();

}  // namespace songentry

#endif  // SONGENTRY_POSIX_SYSTEM_H_
