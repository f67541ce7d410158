// songimport's work: a song file built from text.
#ifndef SONGENTRY_IMPORTING_H_
#define SONGENTRY_IMPORTING_H_

#include "base/run_outcome.h"
#include "programs/songimport/songimport_cli.h"

namespace songentry {

// Reads the whole input as options ask, and writes its notes to the song
// file: all of them or, on any failure, none. A failure is the outcome's
// one message; when a stop signal ended a wait for another run's lock, it
// is the outcome's stop signal. Notices (a torn tail cut off, a wait for
// the lock) are reported as they come.
RunOutcome run_import(const ImportOptions& options);

}  // namespace songentry

#endif  // SONGENTRY_IMPORTING_H_
