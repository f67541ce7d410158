// The live side of songview: the latest view of the song file, which every
// open page waits on, and the watcher that makes a new view whenever the
// song file or its header may have changed.
//
// The folder's watch (os/folder_watch.h) says which of its files changed;
// the song file is then read again by its path, so that whatever the path
// names is shown: the same file appended to, a file put in its place by
// rename, a file moved away (shown as missing) and another moved in. A
// change that inotify does not report (a song file that is a link into
// another folder, a file system that does not tell it, the folder itself
// moved) is caught by a look at the files' identity and size, every
// kLookMs: two stat(2) calls, often enough that such a change, too, shows
// within the 300 ms a page promises.
#ifndef SONGENTRY_LIVE_VIEW_H_
#define SONGENTRY_LIVE_VIEW_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/folder_watch.h"

namespace songentry {

// The latest view, as view_json writes it, and its number: each view
// posted that differs from the last one gets the next number. Shared
// between the watcher and the server's threads.
class ViewBoard {
 public:
  // Returns whether `json` differs from the view shown so far.
  bool post(std::string json);
  // The view now, with its number.
  std::pair<uint64_t, std::string> now() const;
  // Waits until a view after number `seen` is posted, at most `timeout`;
  // returns the view then (the same one on a timeout).
  std::pair<uint64_t, std::string> wait_after(
      uint64_t seen, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  uint64_t number_ = 0;
  std::string json_;
};

class SongWatcher {
 public:
  // How often the files' identity is looked at besides the watch.
  static constexpr int kLookMs = 200;

  // `names`: the files of the folder that the view shows (the song file,
  // its header); `render` makes the view's JSON; `look` describes the
  // files' identity and size, so that a change shows as a different text.
  SongWatcher(FolderWatch& watch, std::vector<std::string> names,
              std::function<std::string()> render,
              std::function<std::string()> look, ViewBoard& board)
      : watch_(watch),
        names_(std::move(names)),
        render_(std::move(render)),
        look_(std::move(look)),
        board_(board) {}

  // Posts the first view (until then the board holds none: number 0).
  void start();
  // One wait of the watch and what follows it; false with *err set when
  // the watch fails, after the look at the files, which goes on.
  bool step(std::string* err);
  // Steps until the program ends, telling `report` of the first failure
  // of the watch (the looks go on, once every kLookMs).
  [[noreturn]] void keep_watching(
      const std::function<void(const std::string&)>& report);

 private:
  void show();

  FolderWatch& watch_;
  std::vector<std::string> names_;
  std::function<std::string()> render_;
  std::function<std::string()> look_;
  ViewBoard& board_;
  std::string last_look_;
};

}  // namespace songentry

#endif  // SONGENTRY_LIVE_VIEW_H_
