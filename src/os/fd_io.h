// The system calls on file descriptors that every program makes, each in
// one loop: a call cut short by a signal (EINTR) is made again, and on a
// descriptor that another program left in non-blocking mode a call that
// would block (EAGAIN) waits until the descriptor is ready, as a blocking
// one would. Nothing else in the programs calls read(2), write(2) or open(2)
// on its own.
//
// On failure each returns false, or -1, and sets *err to the reason alone
// (strerror's text); the caller names the file. Where a caller must tell
// one failure from another, *error_number holds errno.
#ifndef SONGENTRY_FD_IO_H_
#define SONGENTRY_FD_IO_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace songentry {

// strerror's text for `error`.
std::string reason_of(int error);

// read(2): at most `size` bytes, 0 at the end.
long read_fd(int fd, char* buffer, size_t size, std::string* err);
// pread(2) at `offset`.
long read_fd_at(int fd, uint64_t offset, char* buffer, size_t size,
                std::string* err);
// write(2): some of `bytes`, how many.
long write_fd(int fd, std::string_view bytes, std::string* err,
              int* error_number = nullptr);
// Writes all of `bytes`, or fails.
bool write_all_fd(int fd, std::string_view bytes, std::string* err,
                  int* error_number = nullptr);

// open(2); returns the descriptor, or -1 with errno set.
int open_fd(const char* path, int flags, mode_t mode = 0);
bool fstat_fd(int fd, struct stat* st, std::string* err);
// stat(2) of `path`, links followed; false with errno set.
bool stat_path(const std::string& path, struct stat* st);
// What a file of `mode` is, as every message names it: "a directory", "a
// FIFO", "a character device", "a block device", "a socket", else "not a
// regular file".
const char* kind_of_file(mode_t mode);
// lseek(2): the new offset, or -1. A seek does not wait, so no signal cuts
// it short.
int64_t seek_fd(int fd, int64_t offset, int whence, std::string* err);
bool truncate_fd(int fd, uint64_t size, std::string* err);
// fdatasync(2) and fsync(2).
bool sync_fd_data(int fd, std::string* err);
bool sync_fd(int fd, std::string* err);
// close(2). EINTR counts as success: the descriptor is closed all the same,
// and the data was handed over before.
bool close_fd(int fd, std::string* err);

// Whether `fd` is a terminal.
bool is_terminal(int fd);

// The folder of `path`: "." for a bare name, "/" for one in the root.
std::string folder_of(const std::string& path);
// Makes the renames and links in `folder` durable (fsync of the folder).
bool sync_folder(const std::string& folder, std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_FD_IO_H_
