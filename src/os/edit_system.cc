#include "os/edit_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/messages.h"
#include "os/fd_io.h"

namespace songentry {
namespace {

// Reads `fd` to its end into *text.
bool read_to_end(int fd, std::string* text, std::string* why) {
  char buffer[64 * 1024];
  for (;;) {
    const long n = read_fd(fd, buffer, sizeof buffer, why);
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

// The signal's disposition for the wait, restored after.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int sig) : sig_(sig) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(sig_, &ignore, &before_);
  }
  ~IgnoredSignal() { (void)::sigaction(sig_, &before_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int sig_;
  struct sigaction before_;
};

// Whether `command` names an executable file in one of PATH's folders (an
// empty one is the current folder), as the shell would find it.
bool in_path(const std::string& command) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string_view folders(path);
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    std::string file(folders.substr(start, end - start));
    file = (file.empty() ? "." : file) + "/" + command;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(file.c_str(), X_OK) == 0) {
      return true;
    }
    if (end == folders.size()) return false;
    start = end + 1;
  }
}

}  // namespace

bool read_whole_text(const std::string& path, TextFile kind, std::string* text,
                     std::string* err) {
  text->clear();
  std::string why;
  if (path.empty()) {
    if (read_to_end(STDIN_FILENO, text, &why)) return true;
    *err = "cannot read standard input: " + why;
    return false;
  }
  // An input FIFO is opened as any reader opens one, waiting for its
  // writer; anything else without waiting, so that it can be looked at.
  const int nonblocking = kind == TextFile::kRegular ? O_NONBLOCK : 0;
  const int fd =
      open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | nonblocking);
  if (fd < 0) {
    *err = "cannot open " + escape_bytes(path) + ": " + reason_of(errno);
    return false;
  }
  struct stat st;
  if (!fstat_fd(fd, &st, &why)) {
    ::close(fd);
    *err = "cannot read " + escape_bytes(path) + ": " + why;
    return false;
  }
  const bool allowed =
      S_ISREG(st.st_mode) || (kind == TextFile::kInput && S_ISFIFO(st.st_mode));
  if (!allowed) {
    ::close(fd);
    *err = "cannot read " + escape_bytes(path) + ": it is " +
           kind_of_file(st.st_mode) +
           (kind == TextFile::kInput
                ? ", and an input is a regular file, a FIFO or a pipe"
                : ", and the edited text must be a regular file");
    return false;
  }
  const bool ok = read_to_end(fd, text, &why);
  ::close(fd);
  if (!ok) *err = "cannot read " + escape_bytes(path) + ": " + why;
  return ok;
}

bool write_temp_text(const std::string& prefix, const std::string& text,
                     std::string* path, std::string* err) {
  const char* folder = std::getenv("TMPDIR");
  std::string name = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  name += "/" + prefix + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot make a temporary file in " +
           escape_bytes(name.substr(0, name.rfind('/'))) + ": " +
           reason_of(errno);
    return false;
  }
  std::string why;
  bool ok = write_all_fd(fd, text, &why);
  std::string closing;
  if (!close_fd(fd, &closing) && ok) {
    ok = false;
    why = closing;
  }
  if (!ok) {
    (void)::unlink(name.c_str());
    *err = "cannot write " + escape_bytes(name) + ": " + why;
    return false;
  }
  *path = name;
  return true;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::string editor_command() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  for (const char* command : {"sensible-editor", "editor"}) {
    if (in_path(command)) return command;
  }
  return "vi";
}

bool run_editor(const std::string& command, const std::string& path,
                std::string* err) {
  const std::string script = command + " \"$1\"";
  IgnoredSignal interrupt(SIGINT);
  IgnoredSignal quit(SIGQUIT);
  const pid_t pid = ::fork();
  if (pid < 0) {
    *err = "could not be started: " + reason_of(errno);
    return false;
  }
  if (pid == 0) {
    (void)::signal(SIGINT, SIG_DFL);
    (void)::signal(SIGQUIT, SIG_DFL);
    (void)::signal(SIGPIPE, SIG_DFL);
    (void)::signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), "sh", path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *err = "could not be waited for: " + reason_of(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status)) {
    *err = "exited with status " + std::to_string(WEXITSTATUS(status));
  } else {
    *err = "was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return false;
}

bool input_is_terminal() { return is_terminal(STDIN_FILENO); }

bool ask_yes(const std::string& question) {
  std::string why;
  (void)write_all_fd(STDERR_FILENO, question, &why);
  std::string line;
  char c;
  for (;;) {
    if (read_fd(STDIN_FILENO, &c, 1, &why) <= 0 || c == '\n') break;
    line.push_back(c);
  }
  return !line.empty() && line[0] == 'y';
}

}  // namespace songentry
