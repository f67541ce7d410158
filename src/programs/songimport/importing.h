// songimport's work: a song file built from text.
#ifndef SONGENTRY_IMPORTING_H_
#define SONGENTRY_IMPORTING_H_

#include <string>
#include <vector>

#include "base/exit_status.h"
#include "programs/songimport/songimport_cli.h"
#include "songfile/note.h"

namespace songentry {

// The stored records of `notes`, in order (see song_record.h).
std::string records_of(const std::vector<Note>& notes);

// Reads the whole input as options ask, and writes its notes to the song
// file: all of them or, on any failure, none. Returns the exit status, with
// *err set unless it is kExitSuccess; when a stop signal ended a wait for
// another run's lock, *stop_signal is that signal. Notices (a torn tail cut
// off, a wait for the lock) are reported as they come.
ExitStatus run_import(const ImportOptions& options, int* stop_signal,
                      std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_IMPORTING_H_
