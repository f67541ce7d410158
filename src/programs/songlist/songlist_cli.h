// songlist's command line: [--count | --csv] [FILE], or --help, --version.
#ifndef SONGENTRY_SONGLIST_CLI_H_
#define SONGENTRY_SONGLIST_CLI_H_

#include <string>

#include "base/command_line.h"
#include "programs/songlist/listing.h"

namespace songentry {

struct ListOptions {
  ListFormat format = ListFormat::kLines;
  // The song file; the one songentry writes unless a file is named.
  std::string path;
};

// Reads the arguments after the program name into *options. On kUsageError,
// *err says what is wrong.
Command parse_list_command_line(int argc, const char* const* argv,
                                ListOptions* options, std::string* err);

extern const ProgramTexts kListProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGLIST_CLI_H_
