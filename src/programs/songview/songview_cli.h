// songview's command line:
//   [--tempo BPM] [--unit beats|ms] [--octave N] [--map L=PITCH]...
//   [--unknown rest|skip|error] [--transpose N] [--letters key|absolute]
//   [--title TEXT]
//   [--meter N/D] [--pickup BEATS] [--key KEY] [--instrument N]
//   [--label letter|pitch] [--port N] [--open] [--] [FILE], or --help,
//   --version.
// A long option's value follows it as the next argument or after '='.
#ifndef SONGENTRY_SONGVIEW_CLI_H_
#define SONGENTRY_SONGVIEW_CLI_H_

#include <string>

#include "base/command_line.h"
#include "programs/songview/viewing.h"

namespace songentry {

// Reads the arguments after the program name into *options. On kUsageError,
// *err says what is wrong.
Command parse_view_command_line(int argc, const char* const* argv,
                                ViewOptions* options, std::string* err);

extern const ProgramTexts kViewProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGVIEW_CLI_H_
