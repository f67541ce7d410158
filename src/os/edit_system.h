// What songimport and songedit need of the operating system beyond the song
// file itself (songfile/posix_song_file.h, songfile/song_replace.h): whole
// text files, the editor, and a question at the terminal.
#ifndef SONGENTRY_EDIT_SYSTEM_H_
#define SONGENTRY_EDIT_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

// Takes a piece of a text as it is read; returns false to read no more.
using TakePiece = std::function<bool(std::string_view piece)>;

// Reads as read_whole_text does, handing each piece to `take` as it is
// read, so that nothing of the text need be held; returns true when `take`
// stops the reading (it keeps its own reason).
bool read_text(const std::string& path, TextFile kind, const TakePiece& take,
               std::string* err);

// An input that is a regular file, read where asked, as a file whose
// parts point anywhere in it (a MIDI file) is read without being held.
class InputAtOffsets {
 public:
  ~InputAtOffsets();
  InputAtOffsets(const InputAtOffsets&) = delete;
  InputAtOffsets& operator=(const InputAtOffsets&) = delete;

  // The file at `path`, or standard input when `path` is empty, when it is
  // a regular file; null when it is anything else (a pipe, a FIFO, a
  // device), which read_text reads instead, or cannot be opened (*err then
  // says why: "cannot open NAME: reason").
  static std::unique_ptr<InputAtOffsets> open(const std::string& path,
                                              std::string* err);
  // The size when opened.
  uint64_t size() const { return size_; }
  // Reads all `size` bytes at `offset` into `out`; false with *err set to
  // the reason alone (a file cut short meanwhile reads as a failure).
  bool read(uint64_t offset, size_t size, char* out, std::string* err) const;

 private:
  InputAtOffsets(int fd, bool owned, uint64_t size)
      : fd_(fd), owned_(owned), size_(size) {}
  int fd_;
  bool owned_;  // closed by the destructor: not standard input
  uint64_t size_;
};

// A new text file, written in pieces: from mkstemp, mode 0600, in $TMPDIR
// or /tmp, its name beginning with a prefix.
class TempText {
 public:
  // On failure returns null with *err set.
  static std::unique_ptr<TempText> create(const std::string& prefix,
                                          std::string* err);
  // Unless close() kept it, removes the file.
  ~TempText();
  TempText(const TempText&) = delete;
  TempText& operator=(const TempText&) = delete;

  const std::string& path() const { return path_; }
  // Writes `bytes` after those written before; on failure returns false
  // with *err set ("cannot write NAME: reason"), and the file is removed
  // at the end.
  bool write(std::string_view bytes, std::string* err);
  // Closes the file, which then stays; false with *err set as write() sets
  // it.
  bool close(std::string* err);

 private:
  TempText() = default;

  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Whether nothing is at `path` (a dangling symbolic link counts as
// nothing) while its folder is there: a file that writing would make.
bool missing_in_its_folder(const std::string& path);

// Removes the file at `path`; false where it cannot, and the file is left.
bool remove_file(const std::string& path);

// The editor's command: $VISUAL, else $EDITOR (empty ones skipped), else
// the system's own choice as Debian's crontab takes it: sensible-editor,
// else editor, the first found in PATH; vi where neither is.
std::string editor_command();

// Runs `command` through /bin/sh on the file `path`, as
// sh -c 'COMMAND "$1"' sh PATH, so the command may hold arguments and the
// file name is never part of shell text, and waits for it. Meanwhile
// SIGINT and SIGQUIT, meant for the editor at the terminal, do not end this
// program; SIGTERM and SIGHUP (unless ignored) are passed on to the editor,
// the wait goes on until it ends, and *stop_signal is then the signal, for
// the caller to keep the text and end as the signal does (0 when none
// came). Returns true when the editor exited with status 0; otherwise sets
// *err to what went wrong ("exited with status 1", "was killed by signal
// 9").
bool run_editor(const std::string& command, const std::string& path,
                std::string* err, int* stop_signal);

// Whether standard input is a terminal, where a person can answer.
bool input_is_terminal();

struct Answer {
  bool yes = false;
  // The stop signal (INT, TERM, HUP, QUIT, unless ignored) that came
  // instead of an answer, or 0; it has not ended the program.
  int stop_signal = 0;
};

// Asks `question` on standard error and reads a line of standard input:
// yes when its first byte is 'y'. When the answer did not end its line
// (the end of input, a stop signal), a line feed on standard error ends
// it, so that the next message starts a line of its own.
Answer ask_yes(const std::string& question);

}  // namespace songentry

#endif  // SONGENTRY_EDIT_SYSTEM_H_
