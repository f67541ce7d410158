// Replacing the file at a path whole: the one way every program does it,
// songexport its output and songimport and songedit the song file. Only
// the system calls are here; what each program replaces, and what it does
// around the replacement (the song file's lock and backup, the export's
// streams), is its own.
//
// The steps:
//
//  1. follow_links finds the file to replace. A path is followed the way
//     open(2) follows it: one link at a time, a relative link read against
//     the folder of the link that holds it, at most 40 links (then ELOOP),
//     and the name the last link gives is the one replaced, so every link
//     stays and points at the new file. A link that points at nothing is
//     followed too, and the file it names is created, as open(2) with
//     O_CREAT, the shell's > and songentry's append to the song file do.
//     Resolving the whole path at once (realpath(3)) was the other way, and
//     refused such a link although every other write through it follows it.
//  2. begin() makes the new file in the folder of that name, so that the
//     rename below stays on one file system: unnamed (O_TMPFILE) where the
//     file system allows, so that a run ended in any way, SIGKILL included,
//     before step 4 leaves nothing behind; elsewhere named by the caller's
//     pattern and, while it has that name, removed by a stop signal
//     (RemovedOnStop, stop_signals.h). It gets the mode of the file it
//     replaces, and its owner and group when running as root; a new file
//     gets 0666 less the umask.
//  3. The caller writes the new bytes (write(), or fd() for a library that
//     seeks), then flush() makes them durable (fsync).
//  4. put_in_place(), with the stop signals held, gives an unnamed file a
//     name from the pattern (link(2) does not replace, and the file must
//     be closed before it takes the name), closes it, and renames it over
//     the name, so that a stop signal waits until the file is in place or
//     its temporary name is gone. The close comes before the rename since
//     some file systems report a failed write only there: a failed close
//     leaves the old file. rename(2) moves the name in one step: a reader
//     sees the old file or the new one, never a mix. Then the folder is
//     flushed, so that the new name survives a power cut.
//
// On any failure before the rename, the file at the path is left as it was
// and the new file is removed (by the destructor at the latest); where its
// name cannot be removed, put_in_place's reason names what was left.
#ifndef SONGENTRY_FILE_REPLACEMENT_H_
#define SONGENTRY_FILE_REPLACEMENT_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/stop_signals.h"

namespace songentry {

// What a file replaced passes on to the file that replaces it.
struct FileOwnership {
  mode_t mode = 0;  // the permission bits (07777)
  uid_t owner = 0;
  gid_t group = 0;
};

FileOwnership ownership_of(const struct stat& st);

// Follows the links at *path (step 1) and sets it to the name of the file
// to replace: the path itself when it is not a link, or names nothing.
// Returns false with *error (errno) on a loop of links, or a link that
// cannot be read.
bool follow_links(std::string* path, int* error);

class FileReplacement {
 public:
  // Step 2 for `target`, a name that follow_links gave. `keep` is the
  // ownership of the file at `target` (from its stat), or null where there
  // is none. `temp_pattern` is the name of the new file where it must have
  // one, ending in XXXXXX; kept short, it leaves room for the longest name
  // a folder takes. Returns null with *error (errno) on failure.
  static std::unique_ptr<FileReplacement> begin(const std::string& target,
                                                const FileOwnership* keep,
                                                const std::string& temp_pattern,
                                                int* error);
  // Unless it was put in place, removes the new file.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The new file: regular, seekable, open for reading and writing.
  int fd() const { return fd_; }
  // Writes all of `bytes` at the file's offset; *why is the reason alone.
  bool write(std::string_view bytes, std::string* why) const;
  // Step 3's fsync; *why is the reason alone.
  bool flush(std::string* why) const;
  // Gives the new file `keep`'s mode (and owner and group, as root), for a
  // file begun before the file it replaces was known (song_replace.h's
  // staging); *why is the reason alone.
  bool take_ownership(const FileOwnership& keep, std::string* why) const;

  enum class Placed {
    kInPlace,
    // In place, but the folder could not be flushed (*why tells why): the
    // new name may not survive a power cut. Some file systems refuse it.
    kNotFlushed,
    // Not put in place (*why tells why): the file at the path is as it was,
    // and the new file is removed, or *why ends with "; a temporary file
    // was left: NAME".
    kFailed,
  };
  // The first half of step 4, done by put_in_place if not before: names an
  // unnamed file and closes it, so that only the rename is left. Two files
  // placed together (a song file and its header) are both made ready
  // first, and then renamed one right after the other. False, with *why,
  // when the new file could not be named or closed (it is removed).
  bool ready(std::string* why);

  // Whether put_in_place flushes the target's folder, or leaves it to the
  // caller, which places another file in the same folder next and flushes
  // the folder once for both.
  enum class FolderFlush { kNow, kByCaller };
  // Step 4, after flush().
  Placed put_in_place(std::string* why, FolderFlush flush = FolderFlush::kNow);

 private:
  FileReplacement() = default;
  // Gives the unnamed file a temporary name from the pattern, to be
  // closed under it and then renamed over the target.
  bool name_unnamed(std::string* why);
  // Removes the new file's name, if it has one; where that fails, *why
  // tells the name that was left.
  void remove_named(std::string* why);

  int fd_ = -1;
  std::string target_;
  std::string temp_pattern_;
  // The new file's name while it has one; removed on a stop signal.
  std::optional<RemovedOnStop> named_;
};

// Gives the file at `from` the name `to` as well, replacing any file there
// in one step: a hard link under a temporary name from `temp_pattern`
// beside `to`, renamed over it. Returns false with *why (the reason alone)
// on failure, with *no_link when the link itself failed (a file system
// without hard links); nothing is then left under the temporary name. A
// temporary name that cannot be removed after a failed rename is named at
// the end of *why: "; a temporary file was left: NAME".
bool link_over(const std::string& from, const std::string& to,
               const std::string& temp_pattern, bool* no_link,
               std::string* why);

}  // namespace songentry

#endif  // SONGENTRY_FILE_REPLACEMENT_H_
