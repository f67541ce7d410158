// songexport's command line:
//   [-o OUT] [-t FORMAT] [--tempo BPM] [--unit beats|ms] [--octave N]
//   [--map L=PITCH]... [--unknown rest|skip|error] [--rate HZ]
//   [--max-seconds S] [--voice plucked|sine] [--transpose N] [--title TEXT]
//   [--meter N/D]
//   [--pickup BEATS] [--key KEY] [--instrument N] [--label letter|pitch]
//   [--] [FILE], or --help, --version.
// A long option's value follows it as the next argument or after '='.
#ifndef SONGENTRY_SONGEXPORT_CLI_H_
#define SONGENTRY_SONGEXPORT_CLI_H_

#include <string>

#include "base/command_line.h"
#include "programs/songexport/exporting.h"
#include "score/tune_header.h"

namespace songentry {

// Reads the arguments after the program name into *options. On kUsageError,
// *err says what is wrong. `output_is_terminal` says whether standard output
// is a terminal, where a binary format is refused. The song file's tune
// header (score/tune_header.h), read through `read_header`, is applied
// before the command line's options; a bad line of it is a usage error, and
// a header that cannot be read is options->header_error.
Command parse_export_command_line(int argc, const char* const* argv,
                                  bool output_is_terminal,
                                  ExportOptions* options, std::string* err,
                                  const ReadTuneHeaderFile& read_header);
// The same, with no tune header.
Command parse_export_command_line(int argc, const char* const* argv,
                                  bool output_is_terminal,
                                  ExportOptions* options, std::string* err);

extern const ProgramTexts kExportProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGEXPORT_CLI_H_
