// Taking a lock on a whole file that another process may hold: the wait,
// what the user is told of it, and how a stop signal ends it, over the
// LockableFile and the LockWaiter of os/system.h.
//
// Any wait for input leaves the lock free, so a holder normally lets go
// within milliseconds; the wait polls at growing intervals (1 to 50 ms),
// says once who holds the lock when it passes about a second, and ends at
// once when a stop signal (SIGINT, SIGTERM, ...) comes, so that the program
// can say what was lost before it ends as the signal ends it.
#ifndef SONGENTRY_FILE_LOCK_H_
#define SONGENTRY_FILE_LOCK_H_

#include <string>

#include "os/system.h"

namespace songentry {

enum class Lock {
  kTaken,
  kUnsupported,  // the file system has no locks; *reason says why
  kStopped,      // a stop signal ended the wait; it is in *stop_signal
  kFailed,       // the lock call failed otherwise; *reason says why
};

// Locks the whole of `file`, called `name` in what `notify` is told,
// waiting while another process holds a conflicting lock.
Lock lock_whole_file(LockableFile& file, LockWaiter& waiter, LockKind kind,
                     const std::string& name, const Notify& notify,
                     int* stop_signal, std::string* reason);

// What the user is told of a wait for `name`'s lock held by `pid` (0 when
// not known), which writes or reads.
std::string waiting_message(const std::string& name, long pid, bool writing);

// What a failed call says when a stop signal ended its wait for `name`.
std::string interrupted_message(const std::string& name);

}  // namespace songentry

#endif  // SONGENTRY_FILE_LOCK_H_
