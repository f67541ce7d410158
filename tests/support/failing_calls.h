// The environment that runs a program with one of its system calls failing:
// failing_calls.c preloaded.
#ifndef SONGENTRY_TESTS_FAILING_CALLS_H_
#define SONGENTRY_TESTS_FAILING_CALLS_H_

#include <cstdlib>
#include <string>
#include <vector>

namespace songentry {

// As NAME=VALUE arguments for env(1): the `at`th call of each kind in
// `calls` (FAIL_CALL) fails with EIO. A sanitizer's runtime wants to be the
// first library loaded, and the shim comes before it; it is told not to
// mind, on top of the options it was given.
inline std::vector<std::string> failing_calls_environment(
    const std::string& calls, int at) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + FAILING_CALLS_LIBRARY,
          "FAIL_CALL=" + calls, "FAIL_AT=" + std::to_string(at),
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
              ":verify_asan_link_order=0"};
}

}  // namespace songentry

#endif  // SONGENTRY_TESTS_FAILING_CALLS_H_
