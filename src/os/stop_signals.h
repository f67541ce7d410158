// The stop signals: what a person or the system sends to end a run
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT), and the other signals the programs
// handle themselves.
//
// While a song file is written, cut back or checked under its lock, the stop
// signals are held (blocked) and delivered once that is done: a fatal signal
// cuts a write of several pages short, and the process would die before it
// could cut the torn record off again. Signals the program was started with
// ignored (nohup, a background job) stay ignored.
//
// Where a stop signal cannot wait (an export renders for minutes, and must
// stop when asked), a named temporary file that nothing else would remove is
// given to RemovedOnStop: the one handler of the stop signals removes it,
// then ends the program as the signal does. No other code catches them,
// but songedit's waits (edit_system.h): while the editor runs, SIGINT and
// SIGQUIT are ignored and SIGTERM and SIGHUP passed on to the editor; at
// its question, each is taken as the end of the answer. Either way the
// signal comes back as a RunOutcome's stop signal once the text is named.
#ifndef SONGENTRY_STOP_SIGNALS_H_
#define SONGENTRY_STOP_SIGNALS_H_

#include <signal.h>

#include <iterator>
#include <string>

#include "base/run_outcome.h"
#include "os/system.h"

namespace songentry {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the stop signals for its lifetime. Inside another hold of the same
// thread that is in force, it changes nothing, and makes no system call:
// the song file's appends, each held, happen while the console holds the
// signals anyway, once for every note read from a pipe.
class HeldStopSignals {
 public:
  HeldStopSignals();
  // A stop signal that came meanwhile is delivered here, and ends the run.
  ~HeldStopSignals();
  HeldStopSignals(const HeldStopSignals&) = delete;
  HeldStopSignals& operator=(const HeldStopSignals&) = delete;

  // For a while, the signals as they were before, then held again: where
  // the program waits for the console and nothing is half done.
  void let_through();
  void hold_again();
  // Waits until `fd` is ready for `events`, with the signals as they were
  // before while it waits, so that a stop signal ends the wait but never
  // comes between the call that takes input and the use of that input.
  void wait_until_ready(int fd, short events);

 private:
  sigset_t held_;
  sigset_t before_;
  // Whether another hold was in force when this one began.
  bool inner_;
  // Whether this one is in force (not let through).
  bool in_force_ = true;
};

// For its lifetime, a stop signal that would end the program (one not
// ignored) first removes the file at `path`, then ends the program as the
// signal does; held signals do so when they are let through. Several may
// live at once (a song file's new file and the copy that keeps the old
// one), each ended before the one begun before it, as scoped objects are;
// the signal removes the files of all. Each begins and ends with the stop
// signals held, so that a signal never finds the handler half set.
class RemovedOnStop {
 public:
  explicit RemovedOnStop(std::string path);
  ~RemovedOnStop();
  RemovedOnStop(const RemovedOnStop&) = delete;
  RemovedOnStop& operator=(const RemovedOnStop&) = delete;

  const std::string& path() const { return path_; }

 private:
  friend void remove_and_stop(int sig);

  std::string path_;
  const char* name_;            // path_, as the handler reads it
  const RemovedOnStop* outer_;  // the one begun before, or null
  struct sigaction before_[std::size(kStopSignals)];
};

// The real clock, and the stop signals that would end the program, waited
// for with sigtimedwait: they must be held while it waits.
LockWaiter& posix_lock_waiter();

// How every program ends its run: reports the outcome's messages
// (report_error), then ends as its stop signal ends a program (perhaps
// held), so that the shell sees 128 + the signal, or else returns its
// status for main to return.
int end_run(const RunOutcome& outcome);

// Signals that would kill the program where it can report instead: a closed
// pipe on standard output (SIGPIPE) and the file size limit (SIGXFSZ) turn
// into write errors, so the song file is never left with a torn record.
void ignore_fatal_write_signals();

}  // namespace songentry

#endif  // SONGENTRY_STOP_SIGNALS_H_
