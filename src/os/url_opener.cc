#include "os/url_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "os/fd_io.h"

namespace songentry {

bool open_url(const std::string& opener, const std::string& url,
              const std::function<void(const std::string&)>& told,
              std::string* err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  std::string program = opener;
  std::string address = url;
  std::vector<char*> argv = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr,
                                 argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    *err = "cannot start " + opener + ": " + reason_of(error);
    return false;
  }
  std::thread([pid, opener, told] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    told(opener + " failed" +
         (WIFEXITED(status)
              ? " with status " + std::to_string(WEXITSTATUS(status))
              : std::string()) +
         "; open the address in a browser yourself");
  }).detach();
  return true;
}

}  // namespace songentry
