// songentry: writes down a tune, one note at a time, into the song file.
#include <string>

#include "base/exit_status.h"
#include "base/messages.h"
#include "dialogue/entry_loop.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songentry/songentry_cli.h"
#include "songfile/posix_song_file.h"
#include "songfile/song_record.h"

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kEntryProgram.name);
  hold_closed_standard_descriptors();
  std::string err;
  const Command command = parse_entry_command_line(argc, argv, &err);
  if (command != Command::kRun) {
    return finish_command(command, kEntryProgram, err);
  }

  ignore_fatal_write_signals();
  std::unique_ptr<Console> console =
      make_posix_console(/*hold_stop_signals=*/true);
  SongFileOptions options;
  options.durable = console->input_is_terminal();
  options.tell_slow_check = console->input_is_terminal();
  options.notify = report_error;
  std::unique_ptr<SongFile> song_file =
      open_posix_song_file(kSongFileName, options, &err);
  if (!song_file) return end_run(kExitFileError, err, 0);
  // Before the first prompt: a damaged file is refused before anything is
  // typed, and a torn tail is cut off.
  const ExitStatus status = song_file->check(&err)
                                ? run_entry_loop(*console, *song_file, &err)
                                : kExitFileError;
  return end_run(status, err, song_file->stop_signal());
}
