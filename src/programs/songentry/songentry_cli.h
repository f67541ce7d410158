// The command line. The dialogue takes no arguments; like every tool the
// program still answers --help and --version.
#ifndef SONGENTRY_SONGENTRY_CLI_H_
#define SONGENTRY_SONGENTRY_CLI_H_

#include <string>

#include "base/command_line.h"

namespace songentry {

// Reads the arguments after the program name. On kUsageError, *err says
// what is wrong.
Command parse_entry_command_line(int argc, const char* const* argv,
                                 std::string* err);

extern const ProgramTexts kEntryProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGENTRY_CLI_H_
