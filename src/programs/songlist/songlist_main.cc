// songlist: lists the notes of a song file.
#include <memory>
#include <string>

#include "base/messages.h"
#include "base/run_outcome.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songlist/listing.h"
#include "programs/songlist/songlist_cli.h"
#include "songfile/posix_song_file.h"

namespace songentry {
namespace {

// The run on the real song file and standard output.
RunOutcome run(const ListOptions& options) {
  std::string err;
  std::unique_ptr<InputFile> file =
      open_posix_song_operand_to_read(options.path, report_error, &err);
  if (!file) return outcome_of(kExitFileError, err);
  std::unique_ptr<Console> console = make_posix_console();
  const ExitStatus status =
      list_song(*file, options.path, options.format, *console, &err);
  return outcome_of(status, err, file->stop_signal());
}

}  // namespace
}  // namespace songentry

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

  return end_run(run_work([&] { return run(options); }));
}
