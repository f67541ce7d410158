#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages.h"

namespace songentry {
namespace {

constexpr size_t kCopyBlock = size_t{64} * 1024;

bool write_all(int fd, std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a rename in `folder` durable. Where the folder cannot be synced
// (some file systems refuse), the rename itself has still happened.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

OutputFile::OutputFile(int fd, std::string path, std::string temp_path)
    : fd_(fd), path_(std::move(path)), temp_path_(std::move(temp_path)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

std::string OutputFile::failure(int error) const {
  const std::string name =
      path_ == kStandardOutput ? "standard output" : escape_bytes(path_);
  return "cannot write " + name + ": " + std::strerror(error);
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path,
                                             std::string* err) {
  std::string temp_path;
  if (path == kStandardOutput) {
    const char* folder = std::getenv("TMPDIR");
    temp_path =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
        "/songexport.XXXXXX";
  } else {
    temp_path = path + ".XXXXXX";
  }
  std::vector<char> name(temp_path.begin(), temp_path.end());
  name.push_back('\0');
  const int temp_fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (temp_fd < 0) {
    const int error = errno;
    OutputFile none(-1, path, "");
    *err = none.failure(error);
    return nullptr;
  }
  temp_path.assign(name.data());
  if (path == kStandardOutput) {
    ::unlink(temp_path.c_str());
    temp_path.clear();
  } else {
    // mkstemp makes the file private; the export gets a new file's mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(temp_fd, 0666 & ~mask);
  }
  return std::unique_ptr<OutputFile>(new OutputFile(temp_fd, path, temp_path));
}

bool OutputFile::write(std::string_view bytes, std::string* err) {
  int error = 0;
  if (write_all(fd_, bytes, &error)) return true;
  *err = failure(error);
  return false;
}

bool OutputFile::finish(std::string* err) {
  if (path_ == kStandardOutput) {
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
      *err = failure(errno);
      return false;
    }
    std::vector<char> block(kCopyBlock);
    for (;;) {
      const ssize_t n = ::read(fd_, block.data(), block.size());
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        *err = failure(errno);
        return false;
      }
      int error = 0;
      if (!write_all(STDOUT_FILENO,
                     std::string_view(block.data(), static_cast<size_t>(n)),
                     &error)) {
        *err = failure(error);
        return false;
      }
    }
  }
  if (::fsync(fd_) != 0) {
    *err = failure(errno);
    return false;
  }
  const int closing = fd_;
  fd_ = -1;
  if (::close(closing) != 0) {
    *err = failure(errno);
    return false;
  }
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    *err = failure(errno);
    return false;
  }
  temp_path_.clear();
  sync_folder(folder_of(path_));
  return true;
}

bool is_same_file(const std::string& out, const std::string& path) {
  struct stat out_stat = {};
  struct stat path_stat = {};
  return ::stat(out.c_str(), &out_stat) == 0 &&
         ::stat(path.c_str(), &path_stat) == 0 &&
         out_stat.st_dev == path_stat.st_dev &&
         out_stat.st_ino == path_stat.st_ino;
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace songentry
