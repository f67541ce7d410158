// Replacing a song file whole, so that no note is lost and no reader ever
// sees a mix of the old file and the new one.
//
// The steps, and why each is there:
//
//  1. The current file is opened (created, mode 0600 less the umask, when
//     missing) and its fcntl write lock on the whole file is taken, as
//     songentry takes it to append (see song_append.h): no run appends
//     while the lock is held, so the bytes read next are all there is.
//     If the name has meanwhile been given to another file (another
//     replacement finished while this one waited), that file is opened and
//     locked instead.
//  2. The caller reads what it needs of the current file (read_current),
//     in pieces: songedit the notes appended while its editor ran.
//  3. The new bytes are written to a new file beside the song file, as
//     os/file_replacement.h makes one (unnamed where the file system
//     allows, else ".NAME.XXXXXX"), given the current file's mode, and its
//     owner and group when running as root, and flushed to the disk
//     (fsync).
//  4. The current file is kept as NAME~ (one level: an older backup is
//     replaced): a hard link to it, renamed over NAME~, or where the file
//     system has no hard links a copy, flushed to the disk. `mv NAME~ NAME`
//     puts it back.
//  5. The new file is renamed over NAME, and the folder is flushed to the
//     disk, so the new name survives a power cut.
//  6. Only then is the lock released.
//
// rename(2) swaps the name from the old file to the new one in one step, so
// a crash or SIGKILL at any moment leaves NAME wholly old or wholly new. A
// kill before step 5 may leave a named temporary file behind (an unnamed
// one only in the moment it is named to be closed and renamed); it is
// never read.
//
// A symbolic link at the path stays, and the file it points to is replaced
// (and created when missing, as songentry creates it): links are followed
// as file_replacement.h's follow_links follows them.
// The stop signals (INT, TERM, HUP, QUIT) are held from step 1 to step 6,
// as songentry holds them while it writes; a stop signal during the wait
// for the lock ends the wait instead.
//
// Staging. A tune of any length is replaced in small memory: SongStaging
// makes step 3's new file before step 1 and takes the new records as they
// come (a note at a time, or records in pieces), through a buffer of
// kStagingBuffer bytes, so that neither the input's text nor its notes are
// ever held whole, and the song file is not locked while the input is
// read. SongReplacement::commit() then does the rest: step 1 (the caller
// may read the current file and stage more, as songedit does), the new
// file given the current file's ownership and flushed, steps 4 to 6. A
// staging dropped before commit(), on a bad input or a failed write,
// removes its file, and the song file is never touched. The staged file is
// unnamed where the file system allows, so a SIGKILL while the input is
// read leaves nothing; elsewhere it is ".NAME.XXXXXX", removed by a stop
// signal (stop_signals.h) and left only by a SIGKILL or a crash.
//
//   SongStaging staging;
//   if (!staging.begin(path, &err)) ...
//   for each note: if (!staging.append(note, &err)) ...
//   SongReplacement replacement;
//   if (!replacement.begin(path, options, &err) ||
//       !replacement.commit(staging, &err)) ...
//
// A file system without locks cannot keep a run from appending between
// steps 2 and 5, and the note it appends would be lost with the old file,
// so the replacement is refused there unless the caller forces it.
#ifndef SONGENTRY_SONG_REPLACE_H_
#define SONGENTRY_SONG_REPLACE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_replacement.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "songfile/note.h"

namespace songentry {

struct ReplaceOptions {
  // Replace the file even where it cannot be locked (a warning is told).
  bool force = false;
  // When set, only a missing or empty file is replaced, and no backup is
  // kept of it: begin() fails with this as *err when the file holds any
  // byte, looked at under the lock.
  std::string not_empty_error;
  // Told of a wait for another run's lock, and of a forced replacement
  // without the lock.
  Notify notify;
};

// Whether the file at `path` takes fcntl locks; if not, *why is the reason.
// A file that cannot be opened counts as one that can: opening it again
// tells why it cannot.
bool song_file_can_be_locked(const std::string& path, std::string* why);

// The message for a file that cannot be locked, and is therefore not
// replaced unless forced.
std::string cannot_lock_to_replace(const std::string& name,
                                   const std::string& why);

// The name under which a replaced song file is kept: `path` with "~".
std::string backup_path_of(const std::string& path);

// How many bytes a staging gathers before it writes them.
inline constexpr size_t kStagingBuffer = size_t{64} * 1024;

// The new song file, written as its records come (see Staging above).
class SongStaging {
 public:
  SongStaging() = default;
  // Unless committed, removes the new file.
  ~SongStaging() = default;
  SongStaging(const SongStaging&) = delete;
  SongStaging& operator=(const SongStaging&) = delete;

  // Makes the new file beside the song file at `path` (its symbolic links
  // followed, as SongReplacement::begin follows them). On failure returns
  // false with *err naming the file: "cannot write a new NAME beside it:
  // reason".
  bool begin(const std::string& path, std::string* err);
  // Appends the note's stored record (song_record.h).
  bool append(const Note& note, std::string* err);
  // Appends bytes that are whole records.
  bool append_records(std::string_view records, std::string* err);
  // Both fail with *err as begin() sets it, and once one has failed the
  // staging takes nothing more (it is to be dropped).

  // The bytes staged so far.
  uint64_t size() const { return size_; }

 private:
  friend class SongReplacement;
  // Makes the new file for target_.
  bool start(std::string* err);
  // Writes out the buffer.
  bool write_buffer(std::string* err);
  bool failed(const std::string& why, std::string* err);

  std::string path_;    // escaped, for messages
  std::string target_;  // the links followed
  std::unique_ptr<FileReplacement> file_;
  std::string buffer_;
  uint64_t size_ = 0;
  bool failed_ = false;
};

class SongReplacement {
 public:
  SongReplacement() = default;
  // Releases the lock and the held stop signals (a stop signal held
  // meanwhile is then delivered).
  ~SongReplacement();
  SongReplacement(const SongReplacement&) = delete;
  SongReplacement& operator=(const SongReplacement&) = delete;

  // Step 1 for the song file at `path`. On failure returns false with *err
  // set to a message naming the file; when a stop signal ended the wait for
  // the lock, stop_signal() is that signal.
  bool begin(const std::string& path, const ReplaceOptions& options,
             std::string* err);

  int stop_signal() const { return stop_signal_; }
  // After begin(): the current file's size under the lock, and its bytes
  // from `offset` into `buffer`: how many were read (0 at its end), or -1
  // with *why (the reason alone).
  uint64_t current_size() const { return current_size_; }
  long read_current(uint64_t offset, char* buffer, size_t size,
                    std::string* why) const;

  // A file kept beside the song file and replaced with it (its tune header,
  // score/tune_header.h): `bytes` become the file at `path`.
  struct Companion {
    std::string path;
    std::string bytes;
  };

  // Steps 3 to 6: the song file becomes `bytes`. On failure the song file is
  // unchanged (but for a failure to flush the folder, which *err tells),
  // and *err names the file and the reason.
  bool replace(std::string_view bytes, std::string* err);
  // Steps 3 to 6 for a staging of the same path: the song file becomes the
  // staged bytes, as replace() makes it.
  bool commit(SongStaging& staged, std::string* err);
  // Steps 3 to 6 with a companion, for bytes or a staging: its new file is
  // written and flushed after the song file's (step 3), the old one kept
  // as PATH~ by a hard link after the song file's backup (step 4), and it
  // is renamed over PATH just before the song file is (step 5). When the
  // song file cannot then be put in place, the companion is put back as it
  // was (the old one linked back from PATH~, or a new one removed), so both
  // files stay old; a kill between the two renames leaves the new
  // companion over the old song file, never the new song file with the old
  // companion.
  bool replace(std::string_view bytes, const Companion& companion,
               std::string* err);
  bool commit(SongStaging& staged, const Companion& companion,
              std::string* err);

 private:
  enum class Opened { kOpen, kAgain, kFailed };

  // Opens the file, creating it if missing, and takes its lock; kAgain when
  // the name meanwhile went to another file, or to a file just created.
  Opened open_and_lock(const ReplaceOptions& options, std::string* err);
  // Step 4.
  bool keep_backup(std::string* why);
  // replace() of either kind: `bytes` staged, then committed.
  bool replace_with(std::string_view bytes, const Companion* companion,
                    std::string* err);
  // commit() of either kind: steps 3 to 6, and the lock released.
  bool commit_with(SongStaging& staged, const Companion* companion,
                   std::string* err);
  // Steps 3 (the ownership and the flush) to 5; on failure *err is the
  // whole message.
  FileReplacement::Placed put_new(SongStaging& staged,
                                  const Companion* companion, std::string* why,
                                  std::string* err);
  // The companion's new file, written and flushed beside its target.
  struct CompanionFile {
    std::unique_ptr<FileReplacement> file;
    std::string target;  // the companion's path, symbolic links followed
    bool existed = false;
  };
  bool write_companion(const Companion& companion, CompanionFile* beside,
                       std::string* why, std::string* err);
  // Step 5 for the song file; on failure *err is the whole message.
  FileReplacement::Placed place_song(FileReplacement& file, std::string* why,
                                     std::string* err) const;
  // Puts the companion back as it was before put_new placed it.
  static void restore_companion(const std::string& target, bool existed,
                                std::string* err);
  void release();

  std::string path_;    // as given, for messages (escaped)
  std::string target_;  // the file's own path: a symbolic link resolved
  int fd_ = -1;
  // The stop signals, held from begin() until the replacement is done.
  std::optional<HeldStopSignals> held_;
  // Whether the file was there before begin() (else it was created empty,
  // and no backup is kept of it).
  bool existed_ = false;
  // Whether the file is replaced only if empty, and kept without a backup.
  bool only_empty_ = false;
  FileOwnership ownership_;  // the current file's
  uint64_t current_size_ = 0;
  int stop_signal_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_SONG_REPLACE_H_
