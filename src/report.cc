#include "report.h"

#include <cstdio>
#include <string>

namespace songentry {

void report_error(std::string_view message) {
  std::string line = "songentry: ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace songentry
