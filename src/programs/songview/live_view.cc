#include "programs/songview/live_view.h"

#include <algorithm>
#include <thread>

namespace songentry {

bool ViewBoard::post(std::string json) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number_ != 0 && json == json_) return false;
    json_ = std::move(json);
    ++number_;
  }
  posted_.notify_all();
  return true;
}

std::pair<uint64_t, std::string> ViewBoard::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {number_, json_};
}

std::pair<uint64_t, std::string> ViewBoard::wait_after(
    uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  posted_.wait_for(lock, timeout, [&] { return number_ > seen; });
  return {number_, json_};
}

void SongWatcher::start() { show(); }

void SongWatcher::show() {
  // The look before the reading: a change during the reading shows as a
  // different look next time, and is read then.
  last_look_ = look_();
  board_.post(render_());
}

bool SongWatcher::step(std::string* err) {
  std::vector<std::string> changed;
  switch (watch_.wait(kLookMs, &changed, err)) {
    case FolderWatch::Wait::kFailed:
      if (look_() != last_look_) show();
      return false;
    case FolderWatch::Wait::kChanged:
      for (const std::string& name : changed) {
        // "" is the folder itself.
        if (name.empty() ||
            std::find(names_.begin(), names_.end(), name) != names_.end()) {
          show();
          return true;
        }
      }
      [[fallthrough]];
    case FolderWatch::Wait::kQuiet:
      if (look_() != last_look_) show();
      return true;
  }
  return true;
}

void SongWatcher::keep_watching(
    const std::function<void(const std::string&)>& report) {
  bool told = false;
  for (;;) {
    std::string err;
    if (step(&err)) continue;
    if (!told) report(err);
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  }
}

}  // namespace songentry
