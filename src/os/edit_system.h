// What songimport and songedit need of the operating system beyond the song
// file itself (songfile/posix_song_file.h, songfile/song_replace.h): whole
// text files, the editor, and a question at the terminal.
#ifndef SONGENTRY_EDIT_SYSTEM_H_
#define SONGENTRY_EDIT_SYSTEM_H_

#include <string>

namespace songentry {

// The files a text may be read from.
enum class TextFile {
  kInput,    // a regular file, a FIFO or a pipe: what a user names as input
  kRegular,  // a regular file only: the editor's text, which the program made
};

// Reads the whole of the file at `path`, or of standard input when `path`
// is empty, into *text. A file of another kind than `kind` allows (a
// device such as /dev/zero, a directory, a socket; for kRegular a FIFO too)
// is refused before anything is read; the open never waits, so a FIFO left
// in place of the editor's text cannot hang the program. On failure
// returns false and sets *err to "cannot read NAME: reason".
bool read_whole_text(const std::string& path, TextFile kind, std::string* text,
                     std::string* err);

// Writes `text` to a new file from mkstemp, mode 0600, in $TMPDIR or /tmp,
// its name beginning with `prefix`; sets *path to it. On failure returns
// false with *err set.
bool write_temp_text(const std::string& prefix, const std::string& text,
                     std::string* path, std::string* err);

// Removes the file at `path`; false where it cannot, and the file is left.
bool remove_file(const std::string& path);

// The editor's command: $VISUAL, else $EDITOR (empty ones skipped), else
// the system's own choice as Debian's crontab takes it: sensible-editor,
// else editor, the first found in PATH; vi where neither is.
std::string editor_command();

// Runs `command` through /bin/sh on the file `path`, as
// sh -c 'COMMAND "$1"' sh PATH, so the command may hold arguments and the
// file name is never part of shell text, and waits for it; meanwhile
// SIGINT and SIGQUIT, meant for the editor at the terminal, do not end this
// program. Returns true when the editor exited with status 0; otherwise
// sets *err to what went wrong ("exited with status 1", "was killed by
// signal 9").
bool run_editor(const std::string& command, const std::string& path,
                std::string* err);

// Whether standard input is a terminal, where a person can answer.
bool input_is_terminal();

// Asks `question` on standard error and reads a line of standard input:
// whether its first byte is 'y'.
bool ask_yes(const std::string& question);

}  // namespace songentry

#endif  // SONGENTRY_EDIT_SYSTEM_H_
