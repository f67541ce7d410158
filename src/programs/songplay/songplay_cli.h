// songplay's command line:
//   [--tempo BPM] [--unit beats|ms] [--octave N] [--map L=PITCH]...
//   [--unknown rest|skip|error] [--transpose N] [--letters key|absolute]
//   [--key KEY] [--voice plucked|sine] [--device NAME] [--] [FILE], or
//   --help, --version.
// A long option's value follows it as the next argument or after '='.
#ifndef SONGENTRY_SONGPLAY_CLI_H_
#define SONGENTRY_SONGPLAY_CLI_H_

#include <string>

#include "base/command_line.h"
#include "programs/songplay/playing.h"
#include "score/tune_header.h"

namespace songentry {

// Reads the arguments after the program name into *options. On kUsageError,
// *err says what is wrong. The song file's tune header
// (score/tune_header.h), read through `read_header`, is applied before the
// command line's options; a bad line of it is a usage error, and a header
// that cannot be read is options->header_error.
Command parse_play_command_line(int argc, const char* const* argv,
                                PlayOptions* options, std::string* err,
                                const ReadTuneHeaderFile& read_header);
// The same, with no tune header.
Command parse_play_command_line(int argc, const char* const* argv,
                                PlayOptions* options, std::string* err);

extern const ProgramTexts kPlayProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGPLAY_CLI_H_
