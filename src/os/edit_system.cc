#include "os/edit_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "base/messages.h"
#include "os/fd_io.h"

namespace songentry {
namespace {

// Reads `fd` to its end, or until `take` says to stop, handing it each
// piece read.
bool read_to_end(int fd, const TakePiece& take, std::string* why) {
  char buffer[64 * 1024];
  for (;;) {
    const long n = read_fd(fd, buffer, sizeof buffer, why);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!take(std::string_view(buffer, static_cast<size_t>(n)))) return true;
  }
}

// The signal's disposition for the wait, restored after.
class ScopedDisposition {
 public:
  ScopedDisposition(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(sig_, &action, &before_);
  }
  ~ScopedDisposition() { restore(); }
  ScopedDisposition(const ScopedDisposition&) = delete;
  ScopedDisposition& operator=(const ScopedDisposition&) = delete;

  // Puts the disposition back (in the editor's process, before its exec).
  void restore() const { (void)::sigaction(sig_, &before_, nullptr); }

 private:
  int sig_;
  struct sigaction before_;
};

// Whether `sig` is ignored (nohup, a background job): it stays ignored.
bool ignored(int sig) {
  struct sigaction action = {};
  return ::sigaction(sig, nullptr, &action) == 0 &&
         action.sa_handler == SIG_IGN;
}

// The signals of `signals` that are not ignored.
sigset_t not_ignored(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals) {
    if (!ignored(sig)) sigaddset(&set, sig);
  }
  return set;
}

// Blocks `set` for its lifetime, so that its signals wait to be taken by
// sigwaitinfo or a signalfd.
class BlockedSignals {
 public:
  explicit BlockedSignals(const sigset_t& set) {
    (void)::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~BlockedSignals() { (void)::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t before_;
};

// The terminal whose foreground this program is (standard input, output
// or error), or -1: the editor is given it while it runs.
int foreground_terminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (is_terminal(fd) && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
  }
  return -1;
}

// Makes `group` the foreground of `terminal`, as a job control shell does;
// SIGTTOU, which a process outside the foreground would get, is held.
void give_terminal(int terminal, pid_t group) {
  if (terminal < 0) return;
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  const BlockedSignals blocked(ttou);
  (void)::tcsetpgrp(terminal, group);
}

// The editor stopped (Ctrl-Z at the terminal, SIGTTIN): this program takes
// back the terminal it gave, `*terminal`, and stops too, so that the shell
// sees the job stop; once continued, the editor is given the terminal
// again if this program has it, and continued.
void stop_with_editor(pid_t pid, int* terminal) {
  give_terminal(*terminal, ::getpgrp());
  (void)::kill(::getpid(), SIGSTOP);
  *terminal = foreground_terminal();
  give_terminal(*terminal, pid);
  (void)::kill(-pid, SIGCONT);
}

// Waits for the editor `pid`, the leader of its own process group, to end,
// into *status. A SIGTERM or SIGHUP that comes meanwhile is passed on to
// the editor's group, and *stop_signal set to it; `waited` holds SIGCHLD
// and them blocked. *terminal is the terminal the editor has, or -1.
bool wait_for_editor(pid_t pid, const sigset_t& waited, int* terminal,
                     int* status, int* stop_signal, std::string* err) {
  for (;;) {
    const pid_t ended = ::waitpid(pid, status, WNOHANG | WUNTRACED);
    if (ended == pid && WIFSTOPPED(*status)) {
      stop_with_editor(pid, terminal);
      continue;
    }
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) {
      *err = "could not be waited for: " + reason_of(errno);
      return false;
    }
    const int sig = ::sigwaitinfo(&waited, nullptr);
    if (sig == SIGTERM || sig == SIGHUP) {
      *stop_signal = sig;
      (void)::kill(-pid, sig);
      (void)::kill(-pid, SIGCONT);
    }
  }
}

// In the editor's process before its exec: its own process group, so that
// a stop signal passed on reaches every process the editor's shell starts,
// given the terminal that this program had.
void become_editor_group(int terminal) {
  (void)::setpgid(0, 0);
  give_terminal(terminal, ::getpid());
}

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

InputAtOffsets::~InputAtOffsets() {
  if (owned_) ::close(fd_);
}

std::unique_ptr<InputAtOffsets> InputAtOffsets::open(const std::string& path,
                                                     std::string* err) {
  err->clear();
  int fd = STDIN_FILENO;
  if (!path.empty()) {
    // A FIFO is not opened here at all: an open, even one that does not
    // wait, would let its writer write to a reader that goes away; it is
    // left to read_text. (A missing file is left to it too, to tell.)
    struct stat named;
    if (!stat_path(path, &named) || !S_ISREG(named.st_mode)) return nullptr;
    fd = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      *err = "cannot open " + escape_bytes(path) + ": " + reason_of(errno);
      return nullptr;
    }
  }
  struct stat st;
  std::string why;
  if (!fstat_fd(fd, &st, &why) || !S_ISREG(st.st_mode)) {
    if (!path.empty()) ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<InputAtOffsets>(
      new InputAtOffsets(fd, !path.empty(), static_cast<uint64_t>(st.st_size)));
}

bool InputAtOffsets::read(uint64_t offset, size_t size, char* out,
                          std::string* err) const {
  while (size > 0) {
    const long got = read_fd_at(fd_, offset, out, size, err);
    if (got < 0) return false;
    if (got == 0) {
      *err = "the file was cut short while it was read";
      return false;
    }
    offset += static_cast<uint64_t>(got);
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool read_whole_text(const std::string& path, TextFile kind, std::string* text,
                     std::string* err) {
  text->clear();
  return read_text(
      path, kind,
      [text](std::string_view piece) {
        text->append(piece);
        return true;
      },
      err);
}

bool read_text(const std::string& path, TextFile kind, const TakePiece& take,
               std::string* err) {
  std::string why;
  if (path.empty()) {
    if (read_to_end(STDIN_FILENO, take, &why)) return true;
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
  const bool ok = read_to_end(fd, take, &why);
  ::close(fd);
  if (!ok) *err = "cannot read " + escape_bytes(path) + ": " + why;
  return ok;
}

std::unique_ptr<TempText> TempText::create(const std::string& prefix,
                                           std::string* err) {
  const char* folder = std::getenv("TMPDIR");
  std::string name = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  name += "/" + prefix + "XXXXXX";
  std::unique_ptr<TempText> made(new TempText());
  made->fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (made->fd_ < 0) {
    *err = "cannot make a temporary file in " +
           escape_bytes(name.substr(0, name.rfind('/'))) + ": " +
           reason_of(errno);
    return nullptr;
  }
  made->path_ = std::move(name);
  return made;
}

TempText::~TempText() {
  std::string ignored;
  if (fd_ >= 0) (void)close_fd(fd_, &ignored);
  if (!kept_ && !path_.empty()) (void)::unlink(path_.c_str());
}

bool TempText::write(std::string_view bytes, std::string* err) {
  std::string why;
  if (write_all_fd(fd_, bytes, &why)) return true;
  *err = "cannot write " + escape_bytes(path_) + ": " + why;
  return false;
}

bool TempText::close(std::string* err) {
  std::string why;
  const int closing = fd_;
  fd_ = -1;
  if (!close_fd(closing, &why)) {
    *err = "cannot write " + escape_bytes(path_) + ": " + why;
    return false;
  }
  kept_ = true;
  return true;
}

bool missing_in_its_folder(const std::string& path) {
  struct stat st;
  if (stat_path(path, &st) || errno != ENOENT) return false;
  return stat_path(folder_of(path), &st) && S_ISDIR(st.st_mode);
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
                std::string* err, int* stop_signal) {
  *stop_signal = 0;
  const std::string script = command + " \"$1\"";
  const ScopedDisposition interrupt(SIGINT, SIG_IGN);
  const ScopedDisposition quit(SIGQUIT, SIG_IGN);
  // An ignored SIGCHLD would reap the editor unseen.
  const ScopedDisposition child_ended(SIGCHLD, SIG_DFL);
  sigset_t waited = not_ignored({SIGTERM, SIGHUP});
  sigaddset(&waited, SIGCHLD);
  const BlockedSignals blocked(waited);
  int terminal = foreground_terminal();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *err = "could not be started: " + reason_of(errno);
    return false;
  }
  if (pid == 0) {
    become_editor_group(terminal);
    (void)::signal(SIGINT, SIG_DFL);
    (void)::signal(SIGQUIT, SIG_DFL);
    (void)::signal(SIGPIPE, SIG_DFL);
    (void)::signal(SIGXFSZ, SIG_DFL);
    child_ended.restore();
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), "sh", path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  (void)::setpgid(pid, pid);
  int status;
  const bool waited_for =
      wait_for_editor(pid, waited, &terminal, &status, stop_signal, err);
  give_terminal(terminal, ::getpgrp());
  if (!waited_for) return false;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status)) {
    *err = "exited with status " + std::to_string(WEXITSTATUS(status));
  } else {
    *err = "was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return false;
}

bool input_is_terminal() { return is_terminal(STDIN_FILENO); }

Answer ask_yes(const std::string& question) {
  const sigset_t stops = not_ignored({SIGINT, SIGTERM, SIGHUP, SIGQUIT});
  const BlockedSignals blocked(stops);
  const int signals = ::signalfd(-1, &stops, SFD_CLOEXEC);
  std::string why;
  (void)write_all_fd(STDERR_FILENO, question, &why);
  Answer answer;
  std::string line;
  bool line_ended = false;
  for (;;) {
    struct pollfd ready[] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    const int n = ::poll(ready, signals < 0 ? 1 : 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && (ready[1].revents & POLLIN) != 0) {
      struct signalfd_siginfo info;
      if (::read(signals, &info, sizeof info) == sizeof info) {
        answer.stop_signal = static_cast<int>(info.ssi_signo);
        break;
      }
      continue;
    }
    char c;
    if (n < 0 || read_fd(STDIN_FILENO, &c, 1, &why) <= 0) break;
    if (c == '\n') {
      line_ended = true;
      break;
    }
    line.push_back(c);
  }
  if (signals >= 0) ::close(signals);
  if (!line_ended) (void)write_all_fd(STDERR_FILENO, "\n", &why);
  answer.yes = answer.stop_signal == 0 && !line.empty() && line[0] == 'y';
  return answer;
}

}  // namespace songentry
