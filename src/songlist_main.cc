// songlist: lists the notes of a song file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "posix_system.h"
#include "report.h"
#include "song_list.h"
#include "songlist_cli.h"

namespace {

// For --help and --version.
int print(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    songentry::report_error(std::string("cannot write standard output: ") +
                            std::strerror(errno));
    return songentry::kExitListIncomplete;
  }
  return songentry::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name("songlist");
  hold_closed_standard_descriptors();
  ListOptions options;
  std::string err;
  switch (parse_list_command_line(argc, argv, &options, &err)) {
    case ListCommand::kHelp:
      return print(kListUsage);
    case ListCommand::kVersion:
      return print(kListVersionText);
    case ListCommand::kUsageError:
      report_error(err);
      return kExitUsage;
    case ListCommand::kList:
      break;
  }

  std::unique_ptr<InputFile> file = open_posix_input_file(options.path, &err);
  if (!file) {
    report_error(err);
    return kExitSongFileError;
  }
  ExitStatus status = list_song(*file, options.path, options.format, &err);
  if (status != kExitSuccess) report_error(err);
  return status;
}
