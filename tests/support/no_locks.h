// The environment that runs a program on a file system without fcntl
// locks: no_locks_shim.cc preloaded.
#ifndef SONGENTRY_TESTS_NO_LOCKS_H_
#define SONGENTRY_TESTS_NO_LOCKS_H_

#include <cstdlib>
#include <string>
#include <vector>

namespace songentry {

// As NAME=VALUE arguments for env(1). A sanitizer's runtime wants to be the
// first library loaded, and the shim comes before it; it is told not to
// mind, on top of the options it was given.
inline std::vector<std::string> no_locks_environment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + NO_LOCKS_SHIM,
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
              ":verify_asan_link_order=0"};
}

}  // namespace songentry

#endif  // SONGENTRY_TESTS_NO_LOCKS_H_
