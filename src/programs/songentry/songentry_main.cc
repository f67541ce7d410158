// songentry: writes down a tune, one note at a time, into the song file.
#include <memory>
#include <string>

#include "base/messages.h"
#include "base/run_outcome.h"
#include "dialogue/entry_loop.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songentry/songentry_cli.h"
#include "songfile/posix_song_file.h"
#include "songfile/song_record.h"

namespace songentry {
namespace {

// The run on the real song file, at `console`.
RunOutcome run(Console& console) {
  SongFileOptions options;
  options.durable = console.input_is_terminal();
  options.tell_slow_check = console.input_is_terminal();
  options.notify = report_error;
  std::string err;
  std::unique_ptr<SongFile> song_file =
      open_posix_song_file(kSongFileName, options, &err);
  if (!song_file) return outcome_of(kExitFileError, err);
  // Before the first prompt: a damaged file is refused before anything is
  // typed, and a torn tail is cut off.
  const ExitStatus status = song_file->check(&err)
                                ? run_entry_loop(console, *song_file, &err)
                                : kExitFileError;
  return outcome_of(status, err, song_file->stop_signal());
}

}  // namespace
}  // namespace songentry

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
  // It holds the stop signals for its life but while it waits for input or
  // writes, so until the program ends, over the report of the run's end.
  const std::unique_ptr<Console> console =
      make_posix_console(/*hold_stop_signals=*/true);
  return end_run(run_work([&] { return run(*console); }));
}
