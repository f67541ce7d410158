// What a run of a program comes to, as one value for its main to end with
// (end_run, os/stop_signals.h): the exit status, the messages still to be
// printed, and the signal that is to end the program.
#ifndef SONGENTRY_RUN_OUTCOME_H_
#define SONGENTRY_RUN_OUTCOME_H_

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_status.h"

namespace songentry {

struct RunOutcome {
  ExitStatus status = kExitSuccess;
  // In the order they are to be printed, each one line without the
  // program's name. What the user must see at once (a notice before a long
  // wait, before the sound starts) a run reports as it arises instead.
  std::vector<std::string> messages;
  // The signal that is to end the program as it would have ended it, once
  // the messages are printed; 0 for none. A stop signal that came while
  // the stop signals were held, or SIGPIPE for an output whose reader went
  // away.
  int stop_signal = 0;
};

// The outcome of a run that tells its end in one message: `message` is
// printed unless `status` is kExitSuccess.
inline RunOutcome outcome_of(ExitStatus status, std::string message,
                             int stop_signal = 0) {
  RunOutcome outcome;
  outcome.status = status;
  if (status != kExitSuccess) outcome.messages.push_back(std::move(message));
  outcome.stop_signal = stop_signal;
  return outcome;
}

// Runs a program's work, `work`, and returns its outcome. Memory that runs
// out (std::bad_alloc: an input larger than the machine can hold, where the
// work holds it whole) stops the work there, and the outcome says so,
// rather than the program aborting; what the work had not finished is
// undone as its objects end (a replacement not yet in place, an output not
// yet written), as on any other failure. The one exception any of the
// programs catches.
template <typename Work>
RunOutcome run_work(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return outcome_of(kExitIncomplete, "out of memory; the run stopped there");
  }
}

}  // namespace songentry

#endif  // SONGENTRY_RUN_OUTCOME_H_
