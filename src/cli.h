// The command line. The dialogue takes no arguments; like every tool the
// program still answers --help and --version.
#ifndef SONGENTRY_CLI_H_
#define SONGENTRY_CLI_H_

#include <string>

namespace songentry {

enum class Command { kRun, kHelp, kVersion, kUsageError };

// Reads the arguments after the program name. On kUsageError, *err says
// what is wrong.
Command parse_command_line(int argc, const char* const* argv, std::string* err);

extern const char kUsage[];
extern const char kVersionText[];

}  // namespace songentry

#endif  // SONGENTRY_CLI_H_
