#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace songentry {
namespace {

const char* program_name = "songentry";

}  // namespace

void set_program_name(const char* name) { program_name = name; }

void report_error(std::string_view message) {
  std::string line = program_name;
  line += ": ";
  line.append(message);
  line.push_back('\n');
  // Where standard error cannot be written there is no one left to tell.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

bool print_text(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return true;
  report_error(std::string("cannot write standard output: ") +
               std::strerror(errno));
  return false;
}

}  // namespace songentry
