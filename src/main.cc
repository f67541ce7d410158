// songentry: writes down a tune, one note at a time, into the song file.
#include <cstdio>
#include <string>

#include "cli.h"
#include "console_stream.h"
#include "entry_loop.h"
#include "exit_status.h"
#include "posix_system.h"
#include "report.h"
#include "song_record.h"
#include "song_writer.h"

// Only kRun gets past the switch; the other commands return from it without touching the song
// file.
int main(int argc, char** argv) {
  using namespace songentry;
  std::string err;
  switch (parse_command_line(argc, argv, &err)) {
    case Command::kHelp:
      std::fputs(kUsage, stdout);
      // Standard output may be buffered, so a failed write can show only at the flush; the exit
      // status has to depend on it.
      return std::fflush(stdout) == 0 ? kExitSuccess : kExitInputError;
    case Command::kVersion:
      std::fputs(kVersionText, stdout);
      return std::fflush(stdout) == 0 ? kExitSuccess : kExitInputError;
    case Command::kUsageError:
      report_error(err);
      return kExitUsage;
    case Command::kRun:
      break;
  }

  ignore_fatal_write_signals();
  std::unique_ptr<SongFile> song = open_posix_song_file(kSongFileName, &err);
  if (!song) {
    report_error(err);
    return kExitSongFileError;
  }
  std::unique_ptr<Console> console = make_posix_console();
  // Locals are destroyed in reverse order, so the song file and the console outlive the writer and
  // the stream built on them.
  SongWriter file(*song);
  ConsoleStream stream(*console, &file);
  ExitStatus status = run_entry_loop(stream, file, &err);
  if (status != kExitSuccess) report_error(err);
  return status;
}
