#ifndef SONGENTRY_EXIT_STATUS_H_
#define SONGENTRY_EXIT_STATUS_H_

namespace songentry {

// The programs' exit statuses, one name per number; the usage texts, man
// pages and README list them too (tests/docs_test.cc holds them together).
// The six programs use each number for the same kind of ending.
enum ExitStatus {
  // The work was done: songentry's dialogue ended (an answer other than
  // 'y', or input ended where a letter or an answer was expected); every
  // note was listed or exported.
  kExitSuccess = 0,
  // The work stopped part way, and what came before it stands:
  //   songentry: input ended inside a note, a delay not typed at a terminal
  //     was not a number, or the console could not be read or written; the
  //     notes read whole before it are stored.
  //   songlist: the song file is damaged (the notes before the damage were
  //     listed), or standard output could not be written.
  //   songexport: the song file is damaged (the notes before the damage
  //     were exported), or a note or the whole tune was refused and nothing
  //     written.
  //   songplay: the song file is damaged (the notes before the damage were
  //     played), or a note was refused and nothing played.
  kExitIncomplete = 1,
  // A bad command-line argument; the song file was not opened.
  kExitUsage = 2,
  // A file could not be used: the song file could not be opened, read or
  // written, is not a regular file or is damaged (songentry), or
  // songexport's output could not be written (a file at -o is left as it
  // was; a stream has what was written before the failure), or songplay's
  // sound device could not be opened or written.
  kExitFileError = 3,
};

}  // namespace songentry

#endif  // SONGENTRY_EXIT_STATUS_H_
