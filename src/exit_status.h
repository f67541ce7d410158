#ifndef SONGENTRY_EXIT_STATUS_H_
#define SONGENTRY_EXIT_STATUS_H_

namespace songentry {

// The programs' exit statuses; the usage texts, man pages and README list
// them too. songlist uses the same numbers for the same kinds of failure.
enum ExitStatus {
  // The dialogue ended: an answer other than 'y', or input ended where a
  // letter or an answer was expected.
  kExitSuccess = 0,
  // Input ended inside a note, a delay not typed at a terminal was not a
  // number, or the console could not be read or written. Notes read whole
  // before it are stored.
  kExitInputError = 1,
  // songlist: the listing is incomplete. The song file is damaged (the
  // notes before the damage were listed), or standard output could not be
  // written.
  kExitListIncomplete = 1,
  // A bad command-line argument; the song file was not opened.
  kExitUsage = 2,
  // The song file could not be opened or written (songlist: opened or
  // read).
  kExitSongFileError = 3,
  // songexport: the song file is damaged (the notes before the damage were
  // exported), or a note or the whole tune was refused and nothing written.
  kExitExportRefused = 1,
  // songexport: the output could not be written; nothing was left of it.
  kExitOutputError = 3,
};

}  // namespace songentry

#endif  // SONGENTRY_EXIT_STATUS_H_
