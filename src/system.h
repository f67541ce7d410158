// The programs' view of the operating system: the console and the song file.
// Abstract so that the dialogue can be driven in memory by tests and fuzzers;
// posix_system.cc holds the one real implementation.
#ifndef SONGENTRY_SYSTEM_H_
#define SONGENTRY_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace songentry {

class Console {
 public:
  virtual ~Console() = default;

  // Reads at most `size` bytes of standard input into `buffer`, waiting for
  // at least one. Returns how many were read: 0 at the end of input. On
  // failure returns -1 and sets *err to the reason.
  virtual long read(char* buffer, size_t size, std::string* err) = 0;
  // Writes all of `bytes` to standard output. On failure returns false and
  // sets *err to the reason.
  virtual bool write(std::string_view bytes, std::string* err) = 0;
  // Whether standard output is a terminal, where a person watches it.
  virtual bool output_is_terminal() const = 0;
  // Whether standard input is a terminal, where a person types it.
  virtual bool input_is_terminal() const = 0;
  // Tells the person at the console of a problem that the dialogue goes on
  // after: one line on standard error.
  virtual void report(std::string_view message) = 0;
};

// An open song file.
class SongFile {
 public:
  virtual ~SongFile() = default;

  // Appends `records`, which hold whole stored records, at the end of the
  // file as one unit: either every byte lands, after whatever is at the end
  // at that moment, or the file keeps the length it had before. On failure
  // returns false and sets *err to a message naming the file and the reason.
  virtual bool append(std::string_view records, std::string* err) = 0;
  // Closes the file. On failure returns false and sets *err as above.
  virtual bool close(std::string* err) = 0;
  // After a failed append: the stop signal (SIGINT, SIGTERM, ...) that ended
  // the append while it waited for another run, or 0. The program is to
  // say how many notes were lost and then end as that signal ends it.
  virtual int stop_signal() const { return 0; }
};

// The calls under SongFile::append for a file on disk (see song_append.h).
// Each returns false, or -1, on failure and sets *err to the reason alone.
class DiskFile {
 public:
  virtual ~DiskFile() = default;

  // The file's current size.
  virtual bool size(uint64_t* size, std::string* err) = 0;
  // Writes some of `bytes` at the end of the file: how many, which may be
  // fewer than asked, as with write(2).
  virtual long write(std::string_view bytes, std::string* err) = 0;
  // Cuts the file back to `size` bytes.
  virtual bool truncate(uint64_t size, std::string* err) = 0;
  // Reads at most `size` bytes at `offset` into `buffer`, as pread(2) does:
  // how many, 0 at the end of the file.
  virtual long read_at(uint64_t offset, char* buffer, size_t size,
                       std::string* err) = 0;
};

// A file open for reading, such as a song file being listed.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // Reads at most `size` bytes into `buffer`. Returns how many were read: 0
  // at the end of the file. On failure returns -1 and sets *err to a message
  // naming the file and the reason.
  virtual long read(char* buffer, size_t size, std::string* err) = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_SYSTEM_H_
