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
//  2. The current file is read whole; the caller builds the new bytes from
//     it (songedit keeps the notes appended while its editor ran).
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
// A file system without locks cannot keep a run from appending between
// steps 2 and 5, and the note it appends would be lost with the old file,
// so the replacement is refused there unless the caller forces it.
#ifndef SONGENTRY_SONG_REPLACE_H_
#define SONGENTRY_SONG_REPLACE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_replacement.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"

namespace songentry {

struct ReplaceOptions {
  // Replace the file even where it cannot be locked (a warning is told).
  bool force = false;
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

class SongReplacement {
 public:
  SongReplacement() = default;
  // Releases the lock and the held stop signals (a stop signal held
  // meanwhile is then delivered).
  ~SongReplacement();
  SongReplacement(const SongReplacement&) = delete;
  SongReplacement& operator=(const SongReplacement&) = delete;

  // Steps 1 and 2 for the song file at `path`. On failure returns false with
  // *err set to a message naming the file; when a stop signal ended the wait
  // for the lock, stop_signal() is that signal.
  bool begin(const std::string& path, const ReplaceOptions& options,
             std::string* err);

  // The bytes of the current file (after begin()).
  const std::string& current() const { return current_; }
  int stop_signal() const { return stop_signal_; }

  // Steps 3 to 6: the song file becomes `bytes`. On failure the song file is
  // unchanged (but for a failure to flush the folder, which *err tells),
  // and *err names the file and the reason.
  bool replace(std::string_view bytes, std::string* err);

  // A file kept beside the song file and replaced with it (its tune header,
  // score/tune_header.h): `bytes` become the file at `path`.
  struct Companion {
    std::string path;
    std::string bytes;
  };
  // Steps 3 to 6 with a companion: its new file is written and flushed
  // after the song file's (step 3), the old one kept as PATH~ by a hard
  // link after the song file's backup (step 4), and it is renamed over PATH
  // just before the song file is (step 5). When the song file cannot then
  // be put in place, the companion is put back as it was (the old one
  // linked back from PATH~, or a new one removed), so both files stay old;
  // a kill between the two renames leaves the new companion over the old
  // song file, never the new song file with the old companion.
  bool replace(std::string_view bytes, const Companion& companion,
               std::string* err);

 private:
  enum class Opened { kOpen, kAgain, kFailed };

  // Opens the file, creating it if missing, and takes its lock; kAgain when
  // the name meanwhile went to another file, or to a file just created.
  Opened open_and_lock(const ReplaceOptions& options, std::string* err);
  // Step 3 for the file at `target`: *file is the new file, with the
  // current file's ownership, holding `bytes` on the disk.
  bool write_new(const std::string& target, std::string_view bytes,
                 std::unique_ptr<FileReplacement>* file,
                 std::string* why) const;
  // Step 4.
  bool keep_backup(std::string* why);
  bool replace_with(std::string_view bytes, const Companion* companion,
                    std::string* err);
  // Steps 3 to 5; on failure *err is the whole message.
  FileReplacement::Placed put_new(std::string_view bytes,
                                  const Companion* companion, std::string* why,
                                  std::string* err);
  // Puts the companion back as it was before put_new placed it.
  void restore_companion(const std::string& target, bool existed,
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
  FileOwnership ownership_;  // the current file's
  std::string current_;
  int stop_signal_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_SONG_REPLACE_H_
