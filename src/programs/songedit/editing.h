// songedit's work: a song file edited as text in the user's editor.
//
// The notes are written, as songlist lists them, to a temporary file as
// the song file is read, and the editor runs on it; the song file is not
// locked meanwhile, so runs of songentry go on appending. When the editor
// ends, the text is read back a line at a time with songimport's reader,
// all of it or none, into the staged replacement of the song file
// (song_replace.h). The notes appended while the editor ran are the bytes
// past those read for the edit: they are kept after the edited notes.
// Text with the same notes as the song file, however spelled, changes
// nothing; a song file that does not exist is made only if the text holds
// notes. Neither the song nor its text is held whole: their digests
// (base/byte_digest.h) tell whether bytes read later are the same.
#ifndef SONGENTRY_EDITING_H_
#define SONGENTRY_EDITING_H_

#include <string>

#include "base/run_outcome.h"
#include "programs/songedit/songedit_cli.h"

namespace songentry {

// Edits the song file as options ask. A failure is the outcome's one
// message; when a stop signal ended a wait for another run's lock, the
// editor or the question whether to edit again, it is the outcome's stop
// signal, and the message names the kept text. Notices (no change, the notes
// kept, a line that is not a note) are reported as they come.
RunOutcome run_edit(const EditOptions& options);

}  // namespace songentry

#endif  // SONGENTRY_EDITING_H_
