// songexport: writes the tune of a song file as MIDI, audio, notation or a
// picture.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/messages.h"
#include "os/fd_io.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songexport/exporting.h"
#include "programs/songexport/songexport_cli.h"
#include "songfile/posix_song_file.h"

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kExportProgram.name);
  hold_closed_standard_descriptors();
  ignore_fatal_write_signals();
  ExportOptions options;
  std::string err;
  const Command command = parse_export_command_line(
      argc, argv, is_terminal(STDOUT_FILENO), &options, &err);
  if (command != Command::kRun) {
    return finish_command(command, kExportProgram, err);
  }

  std::unique_ptr<InputFile> file =
      open_posix_song_to_read(options.song_path, report_error, &err);
  if (!file) return end_run(kExitFileError, err, 0);
  std::vector<std::string> messages;
  int stop_signal = 0;
  const ExitStatus status =
      export_song(*file, options, &messages, &stop_signal);
  for (const std::string& message : messages) report_error(message);
  if (stop_signal == 0) stop_signal = file->stop_signal();
  if (stop_signal != 0) die_of_signal(stop_signal);
  return status;
}
