// Appending to a song file so that it only ever holds whole records, and
// never builds on a file that does not.
//
// A write can be cut short: the disk fills up, the file size limit is
// reached. What a short write left in the file would be the start of a
// record, and every note read back after it would be garbled; so on any
// failure the file is cut back to the size it had before the append began.
//
// Some ends leave no chance to cut back: a run killed by SIGKILL or a crash
// while it writes, or a cut-back that fails. So before appending, the bytes
// that other runs added since this one last looked (the whole file, the
// first time) are read through the song file reader. A file that ends inside
// a record has that torn tail cut off, and the caller is told; a file damaged
// anywhere else (a blank letter, or not a song file at all) is not appended
// to, because notes added after the damage could not be read back.
//
// A tail that happens to decode as a whole record cannot be told from one:
// a record whose last byte 0x0A was torn between its 0x0D and 0x0A looks
// like a record ending in 0x0D. It then keeps that one wrong byte, but the
// records after it stay whole, since a letter is never 0x0A.
#ifndef SONGENTRY_SONG_APPEND_H_
#define SONGENTRY_SONG_APPEND_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "system.h"

namespace songentry {

class SongAppender {
 public:
  // `file` is called `name` in messages.
  SongAppender(DiskFile& file, std::string name)
      : file_(file), name_(std::move(name)) {}

  // Checks what the file holds beyond what this appender last saw, and cuts
  // off a torn record at its end, saying so in *notice. `exclusive`: no
  // other run writes meanwhile (the caller holds the lock); otherwise the
  // tail is cut only if the file has not grown since it was read, which
  // narrows, but cannot close, the window in which it may be another run's
  // write in progress. Returns false, with *err set, on damage or a failure.
  bool check(bool exclusive, std::string* notice, std::string* err);

  // check(), then appends all of `records`, which hold whole stored records,
  // or fails. After a failed write the file is cut back to where these
  // records began, but only when `exclusive`: without the lock another run
  // may have appended after them, and cutting would take its notes too, so
  // the torn tail is left for the next check to cut off. On failure returns
  // false and sets *err to "cannot write NAME: reason" (or the damage).
  bool append(std::string_view records, bool exclusive, std::string* notice,
              std::string* err);

 private:
  // The file's size; on failure *err is "cannot read NAME: reason".
  bool size_of_file(uint64_t* size, std::string* err);
  // Reads [from, size) of the file. Sets *whole_end to where its last whole
  // record ends; *torn to whether a torn record follows it up to `size`.
  bool scan(uint64_t from, uint64_t size, uint64_t* whole_end, bool* torn,
            std::string* err);

  DiskFile& file_;
  std::string name_;
  // The file is known to hold whole records up to here.
  uint64_t known_end_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_SONG_APPEND_H_
