// songentry: writes down a tune, one note at a time, into the song file.
#include <string>

#include "entry_loop.h"
#include "exit_status.h"
#include "messages.h"
#include "posix_system.h"
#include "song_record.h"
#include "songentry_cli.h"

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
  std::unique_ptr<Console> console = make_posix_console();
  SongFileOptions options;
  options.durable = console->input_is_terminal();
  options.notify = report_error;
  int stop_signal = 0;
  std::unique_ptr<SongFile> song_file =
      open_posix_song_file(kSongFileName, options, &stop_signal, &err);
  if (!song_file) {
    report_error(err);
    if (stop_signal != 0) die_of_signal(stop_signal);
    return kExitFileError;
  }
  ExitStatus status = run_entry_loop(*console, *song_file, &err);
  if (status != kExitSuccess) report_error(err);
  // Stopped while waiting for another run: end as the signal would have.
  if (song_file->stop_signal() != 0) die_of_signal(song_file->stop_signal());
  return status;
}
