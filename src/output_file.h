// Where an export goes: a file that appears whole or not at all, or
// standard output.
//
// A file is written under a temporary name beside it (the name and six
// random characters), made durable with fsync and renamed into place only
// when it is complete; on any failure, or if never finished, the temporary
// file is removed and a file already at the path is left as it was.
// Standard output gets the whole export at once at the end, from a
// temporary file that has no name, so a failure midway writes nothing.
#ifndef SONGENTRY_OUTPUT_FILE_H_
#define SONGENTRY_OUTPUT_FILE_H_

#include <memory>
#include <string>
#include <string_view>

namespace songentry {

// The path that means standard output.
inline constexpr char kStandardOutput[] = "-";

class OutputFile {
 public:
  // Opens the temporary file for `path`. Returns null with *err set to
  // "cannot write PATH: reason" on failure.
  static std::unique_ptr<OutputFile> open(const std::string& path,
                                          std::string* err);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file's descriptor: seekable, open for reading and
  // writing.
  int fd() const { return fd_; }
  bool write(std::string_view bytes, std::string* err);
  // Puts the file into place (or copies it to standard output). Returns
  // false with *err set on failure, having removed the temporary file.
  bool finish(std::string* err);

 private:
  OutputFile(int fd, std::string path, std::string temp_path);
  std::string failure(int error) const;

  int fd_;
  std::string path_;       // kStandardOutput for standard output
  std::string temp_path_;  // empty once removed or renamed, or never named
};

// Whether `out` names the file already at `path` (under another name too),
// which writing `out` would replace.
bool is_same_file(const std::string& out, const std::string& path);

// Whether standard output is a terminal.
bool standard_output_is_terminal();

}  // namespace songentry

#endif  // SONGENTRY_OUTPUT_FILE_H_
