#include "os/stop_signals.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "base/messages.h"

namespace songentry {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// The stop signals that would end the program: those not ignored. Whether
// one is ignored never changes (RemovedOnStop leaves an ignored one be),
// so it is looked up once.
const sigset_t& fatal_stop_signals() {
  static const sigset_t set = [] {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int sig : kStopSignals) {
      struct sigaction action = {};
      if (::sigaction(sig, nullptr, &action) == 0 &&
          action.sa_handler != SIG_IGN) {
        sigaddset(&fatal, sig);
      }
    }
    return fatal;
  }();
  return set;
}

class PosixLockWaiter : public LockWaiter {
 public:
  std::chrono::nanoseconds now() override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }

  int pause(std::chrono::nanoseconds pause) override {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(pause);
    const struct timespec wait = {static_cast<time_t>(seconds.count()),
                                  static_cast<long>((pause - seconds).count())};
    const int sig = ::sigtimedwait(&fatal_stop_signals(), nullptr, &wait);
    return sig > 0 ? sig : 0;
  }
};

// The RemovedOnStop begun last; null when none.
std::atomic<const RemovedOnStop*> innermost{nullptr};

}  // namespace

// Removes the files of every RemovedOnStop and ends the program as `sig`
// would. Only async-signal-safe calls; the list changes only while the
// stop signals are held.
void remove_and_stop(int sig) {
  for (const RemovedOnStop* removed = innermost.load(); removed != nullptr;
       removed = removed->outer_) {
    (void)::unlink(removed->name_);
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(sig, &fallback, nullptr);
  // Blocked while the handler runs; delivered, at its default, on return.
  (void)::raise(sig);
}

namespace {

// The holds of this thread in force: the signal mask is the thread's.
thread_local int holds_in_force = 0;

// Ends the program as `sig` (a stop signal, perhaps held) ends it.
[[noreturn]] void die_of_signal(int sig) {
  (void)::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  (void)::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(sig);
  // Not reached: the signal, now unblocked and at its default, ends the
  // program.
  ::_exit(128 + sig);
}

}  // namespace

HeldStopSignals::HeldStopSignals()
    : held_(stop_signals()), inner_(holds_in_force != 0) {
  if (!inner_) (void)::sigprocmask(SIG_BLOCK, &held_, &before_);
  ++holds_in_force;
}

HeldStopSignals::~HeldStopSignals() {
  if (in_force_) --holds_in_force;
  if (!inner_) (void)::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

// An inner hold was begun with the signals held, which is how it leaves
// them.
void HeldStopSignals::let_through() {
  if (!in_force_) return;
  in_force_ = false;
  --holds_in_force;
  if (!inner_) (void)::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void HeldStopSignals::hold_again() {
  if (in_force_) return;
  in_force_ = true;
  ++holds_in_force;
  if (!inner_) (void)::sigprocmask(SIG_BLOCK, &held_, nullptr);
}

void HeldStopSignals::wait_until_ready(int fd, short events) {
  pollfd ready = {fd, events, 0};
  // Another signal (SIGWINCH, SIGCONT) ends the wait too; any failure is
  // left to the call that follows, which reports it.
  while (::ppoll(&ready, 1, nullptr, inner_ ? nullptr : &before_) < 0 &&
         errno == EINTR) {
  }
}

RemovedOnStop::RemovedOnStop(std::string path)
    : path_(std::move(path)), name_(path_.c_str()), outer_(innermost.load()) {
  HeldStopSignals held;
  innermost = this;
  struct sigaction handler = {};
  handler.sa_handler = remove_and_stop;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    (void)::sigaction(kStopSignals[i], nullptr, &before_[i]);
    // An ignored signal would not end the program, and stays ignored.
    if (before_[i].sa_handler == SIG_IGN) continue;
    (void)::sigaction(kStopSignals[i], &handler, nullptr);
  }
}

RemovedOnStop::~RemovedOnStop() {
  HeldStopSignals held;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    (void)::sigaction(kStopSignals[i], &before_[i], nullptr);
  }
  innermost = outer_;
}

LockWaiter& posix_lock_waiter() {
  static PosixLockWaiter waiter;
  return waiter;
}

int end_run(const RunOutcome& outcome) {
  for (const std::string& message : outcome.messages) report_error(message);
  if (outcome.stop_signal != 0) die_of_signal(outcome.stop_signal);
  return outcome.status;
}

void ignore_fatal_write_signals() {
  // signal() fails only for a signal number that does not exist.
  (void)::signal(SIGPIPE, SIG_IGN);
  (void)::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace songentry
