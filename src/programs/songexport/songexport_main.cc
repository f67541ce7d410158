// songexport: writes the tune of a song file as MIDI, audio, notation or a
// picture.
#include <unistd.h>

#include <memory>
#include <string>

#include "base/messages.h"
#include "base/run_outcome.h"
#include "os/fd_io.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songexport/exporting.h"
#include "programs/songexport/songexport_cli.h"
#include "songfile/posix_song_file.h"

namespace songentry {
namespace {

// The run on the real song file.
RunOutcome run(const ExportOptions& options) {
  if (!options.header_error.empty()) {
    return outcome_of(kExitFileError, options.header_error);
  }
  std::string err;
  std::unique_ptr<InputFile> file =
      open_posix_song_operand_to_read(options.song_path, report_error, &err);
  if (!file) return outcome_of(kExitFileError, err);
  return export_song(*file, options);
}

}  // namespace
}  // namespace songentry

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kExportProgram.name);
  hold_closed_standard_descriptors();
  ExportOptions options;
  std::string err;
  const Command command =
      parse_export_command_line(argc, argv, is_terminal(STDOUT_FILENO),
                                &options, &err, read_tune_header_file);
  if (command != Command::kRun) {
    return finish_command(command, kExportProgram, err);
  }

  // A person at a terminal is told why a stream of FLAC or MP3 keeps them
  // waiting for its first byte.
  if (is_terminal(STDERR_FILENO)) {
    options.audio.slow_start = [](const std::string& message) {
      report_error(message);
    };
  }
  ignore_fatal_write_signals();
  return end_run(run_work([&] { return run(options); }));
}
