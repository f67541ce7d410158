// songlist: lists the notes of a song file.
#include <string>

#include "base/exit_status.h"
#include "base/messages.h"
#include "os/posix_system.h"
#include "programs/songlist/listing.h"
#include "programs/songlist/songlist_cli.h"
#include "songfile/posix_song_file.h"

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kListProgram.name);
  hold_closed_standard_descriptors();
  ListOptions options;
  std::string err;
  const Command command = parse_list_command_line(argc, argv, &options, &err);
  if (command != Command::kRun) {
    return finish_command(command, kListProgram, err);
  }

  std::unique_ptr<InputFile> file =
      open_posix_song_to_read(options.path, report_error, &err);
  if (!file) return end_run(kExitFileError, err, 0);
  std::unique_ptr<Console> console = make_posix_console();
  const ExitStatus status =
      list_song(*file, options.path, options.format, *console, &err);
  return end_run(status, err, file->stop_signal());
}
