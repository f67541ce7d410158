// Watching a folder for changes to the files in it, through inotify: any
// file of the folder written, closed after writing, created, removed, or
// renamed into or out of it, and the folder itself moved or removed.
//
// The watch is on the folder, not on a file, so that a file replaced by
// rename(2) (as songedit and songimport --replace replace a song file), or
// moved away and back, is seen as readily as one appended to: the names
// tell the watcher which of its files changed.
#ifndef SONGENTRY_FOLDER_WATCH_H_
#define SONGENTRY_FOLDER_WATCH_H_

#include <memory>
#include <string>
#include <vector>

namespace songentry {

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;

  enum class Wait {
    kChanged,  // *names holds the names that changed, and "" for the folder
    kQuiet,    // nothing changed within the time
    kFailed,   // *err says why
  };
  // Waits at most `timeout_ms` for a change, then takes every change that
  // has come by then. A folder moved or removed is "" in *names; the watch
  // then looks at the folder's path again on each later wait.
  virtual Wait wait(int timeout_ms, std::vector<std::string>* names,
                    std::string* err) = 0;
};

// What identifies the file at `path` (links followed) and its contents, as
// a text that differs when the file is replaced, moved away, written or
// touched: its device, inode, size and modification time; "missing" when
// there is none.
std::string file_look(const std::string& path);

// The watch of the folder at `folder` ("." for the current one); null with
// *err set (the reason alone) when inotify refuses it.
std::unique_ptr<FolderWatch> watch_folder(const std::string& folder,
                                          std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_FOLDER_WATCH_H_
