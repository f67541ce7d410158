// songedit's command line: [--force] [--] [FILE], or --help, --version.
#ifndef SONGENTRY_SONGEDIT_CLI_H_
#define SONGENTRY_SONGEDIT_CLI_H_

#include <string>

#include "base/command_line.h"

namespace songentry {

struct EditOptions {
  bool force = false;  // save even where the file cannot be locked
  // Edit the song file's tune header (score/tune_header.h), not its notes.
  bool header = false;
  // The song file; the one songentry writes unless a file is named.
  std::string path;
};

// Reads the arguments after the program name into *options. On kUsageError,
// *err says what is wrong.
Command parse_edit_command_line(int argc, const char* const* argv,
                                EditOptions* options, std::string* err);

extern const ProgramTexts kEditProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGEDIT_CLI_H_
