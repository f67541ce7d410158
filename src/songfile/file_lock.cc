#include "songfile/file_lock.h"

#include <algorithm>
#include <chrono>

namespace songentry {

std::string waiting_message(const std::string& name, long pid, bool writing) {
  if (pid <= 0) return "waiting for another process to finish with " + name;
  return "waiting for process " + std::to_string(pid) +
         (writing ? " to finish writing " : " to finish reading ") + name;
}

std::string interrupted_message(const std::string& name) {
  return "interrupted while waiting for another process to finish with " + name;
}

Lock lock_whole_file(LockableFile& file, LockWaiter& waiter, LockKind kind,
                     const std::string& name, const Notify& notify,
                     int* stop_signal, std::string* reason) {
  using std::chrono::milliseconds;
  const auto start = waiter.now();
  bool told = false;
  std::chrono::nanoseconds pause = milliseconds(1);
  for (;;) {
    switch (file.try_lock(kind, reason)) {
      case TryLock::kTaken:
        return Lock::kTaken;
      case TryLock::kUnsupported:
        return Lock::kUnsupported;
      case TryLock::kFailed:
        return Lock::kFailed;
      case TryLock::kBusy:
        break;
    }
    if (!told && waiter.now() - start >= std::chrono::seconds(1)) {
      told = true;
      long pid = 0;
      bool writing = false;
      file.lock_holder(kind, &pid, &writing);
      if (notify) notify(waiting_message(name, pid, writing));
    }
    const int sig = waiter.pause(pause);
    if (sig > 0) {
      *stop_signal = sig;
      return Lock::kStopped;
    }
    pause = std::min<std::chrono::nanoseconds>(pause * 2, milliseconds(50));
  }
}

}  // namespace songentry
