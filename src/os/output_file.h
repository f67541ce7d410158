// Where an export goes: a file that appears whole or not at all, or a
// stream (standard output, a FIFO, a device) that gets the whole export at
// once at the end, or (a recording) as it is rendered.
//
// A regular file at the path, or none, is replaced as file_replacement.h
// replaces a file: the export is written to a new file in the same folder,
// made durable and renamed into place only when complete; where that file
// must have a name, it is .songexport.XXXXXX, and a stop signal (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) removes it before ending the program as the
// signal does. On any failure a file already at the path is left as it
// was. A link at the path is followed and its target replaced, the link
// kept. A file replaced keeps its mode, and its owner and group when the
// program runs as root; a new file gets 0666 less the umask. A folder that
// cannot be flushed after the rename is no failure: the export is in place.
//
// A FIFO or a device cannot be replaced, atomically or at all, so the
// export is written to it, like standard output, whole at the end, held in
// memory until then, so that a failure midway writes nothing there; or,
// for a recording, which may be far larger than memory and which a player
// at the other end of a pipe plays as it comes, written through as it is
// rendered (write_through), never staged on disk.
#ifndef SONGENTRY_OUTPUT_FILE_H_
#define SONGENTRY_OUTPUT_FILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "os/file_replacement.h"

namespace songentry {

// The path that means standard output.
inline constexpr char kStandardOutput[] = "-";

class OutputFile {
 public:
  // Opens the temporary file for `path`, and a FIFO or device at `path`
  // itself. Returns null with *err set to "cannot write PATH: reason" on
  // failure.
  static std::unique_ptr<OutputFile> open(const std::string& path,
                                          std::string* err);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file's descriptor: a new regular file, seekable, open for
  // reading and writing; -1 for a stream.
  int fd() const { return file_ ? file_->fd() : -1; }
  bool is_stream() const { return stream_fd_ >= 0; }
  bool write(std::string_view bytes, std::string* err);
  // For a stream: sends `bytes` now, after anything held, instead of at
  // finish(). On failure *err is "cannot write PATH: reason" and
  // reader_gone() tells of EPIPE.
  bool write_through(std::string_view bytes, std::string* err);
  // The message for a failure to write into fd(), naming the file that
  // failed: "cannot write PATH: reason".
  std::string failure(std::string_view reason) const;
  // Puts the file into place, or copies it to the stream. Returns false
  // with *err set on failure, having removed the temporary file.
  bool finish(std::string* err);
  // After finish failed: whether the reader of standard output went away
  // (EPIPE), which ends the program as SIGPIPE would, without a message.
  bool reader_gone() const { return reader_gone_; }

 private:
  OutputFile() = default;
  static std::unique_ptr<OutputFile> to_stream(const std::string& path,
                                               int stream_fd);
  bool copy_to_stream(std::string* err);
  bool send(std::string_view bytes, std::string* err);
  bool put_in_place(std::string* err);

  // For a regular file, the file that replaces it.
  std::unique_ptr<FileReplacement> file_;
  // A stream: the descriptor the export is copied to at the end; owned
  // unless it is standard output.
  int stream_fd_ = -1;
  std::string path_;  // as named; kStandardOutput for standard output
  std::string held_;  // for a stream without a file, the export
  bool reader_gone_ = false;
};

// Whether `path` (not kStandardOutput) names a terminal, such as /dev/tty,
// or /dev/stdout when standard output is one.
bool names_terminal(const std::string& path);

// Whether `out` names the file already at `path` (under another name too),
// which writing `out` would replace; for kStandardOutput, whether standard
// output is that file, which the export would be written into. A `path`
// of kStandardInput is standard input.
bool is_same_file(const std::string& out, const std::string& path);

}  // namespace songentry

#endif  // SONGENTRY_OUTPUT_FILE_H_
