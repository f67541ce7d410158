#include "os/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/messages.h"
#include "os/fd_io.h"

namespace songentry {
namespace {

// Short, so that the longest name the folder takes can still be written.
constexpr char kTempName[] = ".songexport.XXXXXX";

std::string shown_output(const std::string& path) {
  return path == kStandardOutput ? "standard output" : shown_path(path);
}

}  // namespace

OutputFile::~OutputFile() {
  std::string ignored;
  if (stream_fd_ > STDERR_FILENO) (void)close_fd(stream_fd_, &ignored);
}

std::string OutputFile::failure(std::string_view reason) const {
  return "cannot write " + shown_output(path_) + ": " + std::string(reason);
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path,
                                             std::string* err) {
  if (path == kStandardOutput) return to_stream(path, STDOUT_FILENO);
  const auto refuse = [&](std::string_view reason) {
    *err = "cannot write " + shown_path(path) + ": " + std::string(reason);
    return nullptr;
  };
  if (path.empty()) return refuse(reason_of(ENOENT));
  struct stat st = {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return refuse(reason_of(errno));
  if (exists && S_ISDIR(st.st_mode)) {
    return refuse(std::string("it is ") + kind_of_file(st.st_mode));
  }
  if (path.back() == '/') return refuse("the name of a directory");
  if (exists && !S_ISREG(st.st_mode)) {
    const int device = open_fd(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (device < 0) return refuse(reason_of(errno));
    return to_stream(path, device);
  }

  std::unique_ptr<OutputFile> out(new OutputFile());
  out->path_ = path;
  std::string target = path;
  int error = 0;
  if (!follow_links(&target, &error)) return refuse(reason_of(error));
  const FileOwnership kept = ownership_of(st);
  out->file_ = FileReplacement::begin(target, exists ? &kept : nullptr,
                                      kTempName, &error);
  if (!out->file_) return refuse(reason_of(error));
  return out;
}

std::unique_ptr<OutputFile> OutputFile::to_stream(const std::string& path,
                                                  int stream_fd) {
  std::unique_ptr<OutputFile> out(new OutputFile());
  out->path_ = path;
  out->stream_fd_ = stream_fd;
  return out;
}

bool OutputFile::write_through(std::string_view bytes, std::string* err) {
  return send(bytes, err);
}

bool OutputFile::write(std::string_view bytes, std::string* err) {
  if (!file_) {
    held_.append(bytes);
    return true;
  }
  std::string why;
  if (file_->write(bytes, &why)) return true;
  *err = failure(why);
  return false;
}

bool OutputFile::finish(std::string* err) {
  return stream_fd_ >= 0 ? copy_to_stream(err) : put_in_place(err);
}

bool OutputFile::copy_to_stream(std::string* err) {
  std::string why;
  if (!send(held_, err)) return false;
  if (stream_fd_ > STDERR_FILENO) {
    const int closing = stream_fd_;
    stream_fd_ = -1;
    if (!close_fd(closing, &why)) {
      *err = "cannot write " + shown_output(path_) + ": " + why;
      return false;
    }
  }
  return true;
}

bool OutputFile::send(std::string_view bytes, std::string* err) {
  std::string why;
  int error = 0;
  if (write_all_fd(stream_fd_, bytes, &why, &error)) return true;
  reader_gone_ = error == EPIPE && path_ == kStandardOutput;
  *err = "cannot write " + shown_output(path_) + ": " + why;
  return false;
}

bool OutputFile::put_in_place(std::string* err) {
  std::string why;
  if (!file_->flush(&why) ||
      // Where the folder cannot be flushed (some file systems refuse), the
      // export is in place all the same.
      file_->put_in_place(&why) == FileReplacement::Placed::kFailed) {
    *err = failure(why);
    return false;
  }
  return true;
}

bool names_terminal(const std::string& path) {
  struct stat st = {};
  if (path == kStandardOutput || ::stat(path.c_str(), &st) != 0 ||
      !S_ISCHR(st.st_mode)) {
    return false;
  }
  // Only a device can be a terminal, and opening one neither waits nor
  // makes it the controlling terminal with these flags.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // the open for writing tells why
  const bool terminal = ::isatty(fd) != 0;
  ::close(fd);
  return terminal;
}

bool is_same_file(const std::string& out, const std::string& path) {
  struct stat out_stat = {};
  struct stat path_stat = {};
  std::string ignored;
  const bool found = out == kStandardOutput
                         ? fstat_fd(STDOUT_FILENO, &out_stat, &ignored)
                         : ::stat(out.c_str(), &out_stat) == 0;
  const bool path_found = path == kStandardInput
                              ? fstat_fd(STDIN_FILENO, &path_stat, &ignored)
                              : ::stat(path.c_str(), &path_stat) == 0;
  return found && path_found && out_stat.st_dev == path_stat.st_dev &&
         out_stat.st_ino == path_stat.st_ino;
}

}  // namespace songentry
