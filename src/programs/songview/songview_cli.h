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
#include "score/tune_header.h"

namespace songentry {

// Reads the arguments after the program name into *options. On kUsageError,
// *err says what is wrong. The song file's tune header (score/tune_header.h),
// read through `read_header`, is applied before the command line's options,
// as songexport applies it; a bad line of it is a usage error, and a header
// that cannot be read is options->header_error. songview reads the command
// line once without the header, at its start, and again with the header
// for each view, so that a header changed meanwhile is shown as it is.
Command parse_view_command_line(int argc, const char* const* argv,
                                ViewOptions* options, std::string* err,
                                const ReadTuneHeaderFile& read_header);
// The same, with no tune header.
Command parse_view_command_line(int argc, const char* const* argv,
                                ViewOptions* options, std::string* err);

extern const ProgramTexts kViewProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGVIEW_CLI_H_
