#include "support/run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/bits.h"

namespace songentry {
namespace {

[[noreturn]] void fail_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Writing to the pipe of a program that has ended must fail with EPIPE
// rather than end the tests.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

int remaining_ms(ProgramClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - ProgramClock::now())
                  .count();
  if (left <= 0) return 0;
  return left >= INT_MAX ? INT_MAX : static_cast<int>(left) + 1;
}

struct Pipe {
  Fd read;
  Fd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail_errno("pipe2");
  return {Fd(fds[0]), Fd(fds[1])};
}

void set_nonblocking(const Fd& fd) {
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    fail_errno("fcntl");
  }
}

// Reads what is there into *into; closes `fd` at the end of the data.
void drain(Fd& fd, std::string* into) {
  char buffer[64 * 1024];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    into->append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.reset();
  }
}

// Waits for `pid` to end, killing it once the deadline has passed.
void reap(pid_t pid, ProgramClock::time_point deadline, RunResult* result) {
  int status = 0;
  struct rusage usage = {};
  for (;;) {
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) fail_errno("wait4");
    if (ProgramClock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      result->timed_out = true;
      while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result->max_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result->exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

// Everything the child needs, prepared before fork: between fork and exec
// it may only make async-signal-safe calls.
struct ChildPlan {
  int in, out, err;
  int report;  // gets errno if the program cannot be started
  const char* cwd;
  char** argv;
  bool set_umask;
  mode_t umask;
  bool limit_file_size;
  rlim_t file_size_limit;
  unsigned closed_mask;  // bit n: close descriptor n
};

unsigned closed_mask(const std::vector<int>& descriptors) {
  unsigned mask = 0;
  for (int fd : descriptors) {
    if (fd >= 0 && fd < 3) mask |= 1u << fd;
  }
  return mask;
}

bool move_fd(int from, int to) {
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

// The program starts as from an interactive shell, whatever the test
// runner ignores: stop signals end it.
void reset_signals() {
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void start_child(const ChildPlan& plan) {
  if (move_fd(plan.in, STDIN_FILENO) && move_fd(plan.out, STDOUT_FILENO) &&
      move_fd(plan.err, STDERR_FILENO) && ::chdir(plan.cwd) == 0) {
    for (int fd = 0; fd < 3; ++fd) {
      if ((plan.closed_mask & (1u << fd)) != 0) ::close(fd);
    }
    if (plan.set_umask) ::umask(plan.umask);
    rlimit limit = {plan.file_size_limit, plan.file_size_limit};
    if (!plan.limit_file_size || ::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      ::signal(SIGXFSZ, plan.limit_file_size ? SIG_IGN : SIG_DFL);
      reset_signals();
      ::execv(plan.argv[0], plan.argv);
    }
  }
  int error = errno;
  ssize_t ignored = ::write(plan.report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

termios default_terminal_settings() {
  int master, slave;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    fail_errno("openpty");
  }
  Fd master_fd(master), slave_fd(slave);
  termios settings;
  if (::tcgetattr(slave, &settings) != 0) fail_errno("tcgetattr");
  return settings;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string name =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/songentry-test-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) fail_errno("mkdtemp");
  path_ = name;
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Tests take permissions away; give them back so that all can go.
  ::chmod(path_.c_str(), 0700);
  for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct stat stat_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

HeldLock::HeldLock(const std::string& path, short type) {
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  ok_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &lock) == 0;
}

bool HeldLock::write(std::string_view bytes) {
  return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) ==
                         static_cast<ssize_t>(bytes.size());
}

void HeldLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size()
                                                       : colon + 1);
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

RunningProgram::RunningProgram(const std::string& binary,
                               const RunOptions& options)
    : deadline_(ProgramClock::now() + options.timeout),
      input_(options.input),
      hold_input_open_(options.hold_input_open) {
  ignore_sigpipe_once();
  std::vector<std::string> args;
  if (options.as_nobody) {
    std::optional<std::string> setpriv = find_in_path("setpriv");
    if (!setpriv) throw std::runtime_error("setpriv is not in PATH");
    args = {*setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  args.push_back(binary);
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Pipe in = make_pipe(), out = make_pipe(), err = make_pipe();
  Pipe report = make_pipe();
  if (options.input_pipe_size &&
      ::fcntl(in.write.get(), F_SETPIPE_SZ, *options.input_pipe_size) < 0) {
    fail_errno("F_SETPIPE_SZ");
  }
  if (options.nonblocking_input) set_nonblocking(in.read);
  if (options.nonblocking_output) set_nonblocking(out.write);
  in_ = std::move(in.write);
  set_nonblocking(in_);
  set_nonblocking(out.read);
  set_nonblocking(err.read);
  write_input();

  ChildPlan plan = {in.read.get(),
                    out.write.get(),
                    err.write.get(),
                    report.write.get(),
                    options.cwd.c_str(),
                    argv.data(),
                    options.umask.has_value(),
                    options.umask.value_or(0),
                    options.file_size_limit.has_value(),
                    options.file_size_limit.value_or(RLIM_INFINITY),
                    closed_mask(options.closed_descriptors)};
  pid_ = ::fork();
  if (pid_ < 0) fail_errno("fork");
  if (pid_ == 0) start_child(plan);

  in.read.reset();
  out.write.reset();
  err.write.reset();
  report.write.reset();
  out_ = std::move(out.read);
  err_ = std::move(err.read);

  int error;
  ssize_t n;
  do {
    n = ::read(report.read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    errno = error;
    fail_errno("cannot run " + args[0]);
  }
}

RunningProgram::~RunningProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void RunningProgram::write_input() {
  while (in_.valid() && input_written_ < input_.size()) {
    ssize_t n = ::write(in_.get(), input_.data() + input_written_,
                        input_.size() - input_written_);
    if (n > 0) {
      input_written_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else if (n >= 0 || errno != EINTR) {
      in_.reset();  // the program no longer reads its input
    }
  }
  if (!hold_input_open_) in_.reset();
}

bool RunningProgram::pump(int max_ms) {
  pollfd fds[3];
  nfds_t count = 0;
  if (in_.valid() && input_written_ < input_.size()) {
    fds[count++] = {in_.get(), POLLOUT, 0};
  }
  if (out_.valid()) fds[count++] = {out_.get(), POLLIN, 0};
  if (err_.valid()) fds[count++] = {err_.get(), POLLIN, 0};
  if (count == 0) return true;
  int ms = remaining_ms(deadline_);
  if (ms == 0) return false;
  if (max_ms >= 0) ms = std::min(ms, max_ms);
  int ready = ::poll(fds, count, ms);
  if (ready < 0 && errno != EINTR) fail_errno("poll");
  for (nfds_t i = 0; ready > 0 && i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == in_.get()) {
      write_input();
    } else if (fds[i].fd == out_.get()) {
      drain(out_, &result_.out);
    } else if (fds[i].fd == err_.get()) {
      drain(err_, &result_.err);
    }
  }
  return true;
}

bool RunningProgram::wait_for_output(
    const std::function<bool(std::string_view)>& ready) {
  for (;;) {
    if (ready(result_.out)) return true;
    if (!out_.valid() || !pump()) return false;
  }
}

bool RunningProgram::wait_for_error(
    const std::function<bool(std::string_view)>& ready) {
  for (;;) {
    if (ready(result_.err)) return true;
    if (!err_.valid() || !pump()) return false;
  }
}

void RunningProgram::run_until(ProgramClock::time_point until) {
  while (ProgramClock::now() < until && (out_.valid() || err_.valid()) &&
         pump(0)) {
  }
}

void RunningProgram::feed(std::string_view more) {
  input_.append(more);
  write_input();
}

void RunningProgram::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool RunningProgram::wait_until_ended() {
  while (ProgramClock::now() < deadline_) {
    siginfo_t info = {};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info,
                 WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

size_t RunningProgram::input_taken() const {
  int unread = 0;
  if (!in_.valid() || ::ioctl(in_.get(), FIONREAD, &unread) != 0) {
    throw std::logic_error("the input pipe cannot be asked");
  }
  return input_written_ - static_cast<size_t>(unread);
}

RunResult RunningProgram::finish() {
  if (pid_ <= 0) throw std::logic_error("finish() called twice");
  hold_input_open_ = false;
  if (input_written_ == input_.size()) in_.reset();
  while ((out_.valid() || err_.valid()) && pump()) {
  }
  in_.reset();
  out_.reset();
  err_.reset();
  reap(pid_, deadline_, &result_);
  pid_ = -1;
  return std::move(result_);
}

RunResult run_program(const std::string& binary, const RunOptions& options) {
  return RunningProgram(binary, options).finish();
}

RunOptions options_in(const TempDir& dir, std::vector<std::string> args,
                      std::string input) {
  RunOptions options;
  options.cwd = dir.path();
  options.args = std::move(args);
  options.input = std::move(input);
  options.umask = 022;
  return options;
}

std::vector<std::string> under_gnu_time(const std::string& binary,
                                        std::vector<std::string> args) {
  std::vector<std::string> timed = {"-f", "peak memory %M KiB", binary};
  timed.insert(timed.end(), args.begin(), args.end());
  return timed;
}

long take_gnu_time_peak(RunResult* r) {
  const std::string mark = "peak memory ";
  const size_t at = r->err.rfind(mark);
  if (at == std::string::npos || (at != 0 && r->err[at - 1] != '\n')) {
    return -1;
  }
  const long peak = std::strtol(r->err.c_str() + at + mark.size(), nullptr, 10);
  r->err.erase(at);
  return peak;
}

RunResult run_in(const TempDir& dir, const std::string& binary,
                 std::vector<std::string> args, std::string input) {
  return run_program(binary,
                     options_in(dir, std::move(args), std::move(input)));
}

std::string song_path(const TempDir& dir) { return dir.file("SONG1.DAT"); }

std::string song_hex(const TempDir& dir) {
  const std::optional<std::string> content = read_file(song_path(dir));
  return content ? hex_bytes(*content) : "(missing)";
}

TerminalProgram::TerminalProgram(const std::string& binary,
                                 const std::string& cwd,
                                 std::chrono::milliseconds timeout,
                                 const std::vector<std::string>& args)
    : deadline_(ProgramClock::now() + timeout) {
  ignore_sigpipe_once();
  termios settings = default_terminal_settings();
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  std::vector<std::string> words = {binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const char* dir = cwd.c_str();

  int master = -1;
  pid_ = ::forkpty(&master, nullptr, &settings, &size);
  if (pid_ < 0) fail_errno("forkpty");
  if (pid_ == 0) {
    reset_signals();
    if (::chdir(dir) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  master_.reset(master);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
}

TerminalProgram::~TerminalProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void TerminalProgram::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

void TerminalProgram::type(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t n = ::write(master_.get(), keys.data(), keys.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("write to the terminal");
    }
    keys.remove_prefix(static_cast<size_t>(n));
  }
}

bool TerminalProgram::read_screen() {
  if (closed_) return false;
  int ms = remaining_ms(deadline_);
  if (ms == 0) return false;
  pollfd fd = {master_.get(), POLLIN, 0};
  int ready = ::poll(&fd, 1, ms);
  if (ready < 0 && errno != EINTR) fail_errno("poll");
  if (ready <= 0) return true;
  char buffer[4096];
  ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
  if (n > 0) {
    screen_.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    closed_ = true;  // EIO: the program's side of the terminal is closed
    return false;
  }
  return true;
}

bool TerminalProgram::wait_for_screen(
    const std::function<bool(std::string_view)>& ready) {
  for (;;) {
    if (ready(screen_)) return true;
    if (!read_screen()) return ready(screen_);
  }
}

RunResult TerminalProgram::finish() {
  if (pid_ <= 0) throw std::logic_error("finish() called twice");
  while (read_screen()) {
  }
  RunResult result;
  reap(pid_, deadline_, &result);
  pid_ = -1;
  master_.reset();
  result.out = screen_;
  return result;
}

}  // namespace songentry
