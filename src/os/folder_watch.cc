#include "os/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "os/fd_io.h"

namespace songentry {
namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE |
                                 IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_ATTRIB;
constexpr uint32_t kFolderEvents = IN_MOVE_SELF | IN_DELETE_SELF;

class InotifyWatch : public FolderWatch {
 public:
  InotifyWatch(int fd, std::string folder)
      : fd_(fd), folder_(std::move(folder)) {}
  ~InotifyWatch() override { close(fd_); }

  bool add(std::string* err) {
    watch_ = inotify_add_watch(fd_, folder_.c_str(),
                               kFileEvents | kFolderEvents | IN_ONLYDIR);
    if (watch_ < 0) {
      *err = reason_of(errno);
      return false;
    }
    return true;
  }

  Wait wait(int timeout_ms, std::vector<std::string>* names,
            std::string* err) override {
    names->clear();
    if (watch_ < 0) {
      // The folder went away: its path may name a folder again.
      std::string why;
      if (add(&why)) {
        names->push_back("");
        return Wait::kChanged;
      }
    }
    struct pollfd ready = {fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno != EINTR) {
      *err = reason_of(errno);
      return Wait::kFailed;
    }
    if (polled <= 0) return Wait::kQuiet;
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
      const long got = read_fd(fd_, buffer, sizeof buffer, err);
      if (got < 0) return Wait::kFailed;
      for (long at = 0; at < got;) {
        const auto* event =
            reinterpret_cast<const struct inotify_event*>(buffer + at);
        if ((event->mask & (kFolderEvents | IN_IGNORED)) != 0) {
          if (event->wd == watch_) watch_ = -1;
          names->push_back("");
        } else if (event->len > 0) {
          names->push_back(event->name);
        }
        at += static_cast<long>(sizeof(struct inotify_event) + event->len);
      }
      // Take what else has come, so that a burst of writes is one change.
      struct pollfd more = {fd_, POLLIN, 0};
      if (poll(&more, 1, 0) <= 0) break;
    }
    if (watch_ >= 0 && names->empty()) return Wait::kQuiet;
    if (names->empty()) names->push_back("");
    return Wait::kChanged;
  }

 private:
  int fd_;
  std::string folder_;
  int watch_ = -1;
};

}  // namespace

std::string file_look(const std::string& path) {
  struct stat st {};
  if (!stat_path(path, &st)) return "missing";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
         "." + std::to_string(st.st_mtim.tv_nsec);
}

std::unique_ptr<FolderWatch> watch_folder(const std::string& folder,
                                          std::string* err) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    *err = reason_of(errno);
    return nullptr;
  }
  auto watch = std::make_unique<InotifyWatch>(fd, folder);
  if (!watch->add(err)) return nullptr;
  return watch;
}

}  // namespace songentry
