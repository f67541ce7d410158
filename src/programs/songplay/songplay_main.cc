// songplay: plays the tune of a song file on the sound card.
#include <unistd.h>

#include <memory>
#include <string>

#include "base/messages.h"
#include "base/run_outcome.h"
#include "os/alsa/alsa_sink.h"
#include "os/fd_io.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songplay/playing.h"
#include "programs/songplay/songplay_cli.h"
#include "songfile/posix_song_file.h"

namespace songentry {
namespace {

// The status line, on the terminal at standard output.
class TerminalStatus : public StatusOutput {
 public:
  void write(std::string_view text) override {
    std::string why;
    (void)write_all_fd(STDOUT_FILENO, text, &why);
  }
};

// The run on the real song file, sound device and terminal.
RunOutcome run(const PlayOptions& options) {
  if (!options.header_error.empty()) {
    return outcome_of(kExitFileError, options.header_error);
  }
  std::string err;
  std::unique_ptr<InputFile> file =
      open_posix_song_operand_to_read(options.song_path, report_error, &err);
  if (!file) return outcome_of(kExitFileError, err);
  TerminalStatus terminal;
  // Held while the tune plays: the player looks for them between blocks,
  // stops the sound and clears its line, and the program then ends as the
  // signal ends it.
  HeldStopSignals held;
  Playback playback;
  playback.open = open_alsa_sink;
  playback.status = is_terminal(STDOUT_FILENO) ? &terminal : nullptr;
  playback.stops = &posix_lock_waiter();
  playback.report = report_error;
  return play_song(*file, options, playback);
}

}  // namespace
}  // namespace songentry

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kPlayProgram.name);
  hold_closed_standard_descriptors();
  PlayOptions options;
  std::string err;
  const Command command = parse_play_command_line(argc, argv, &options, &err,
                                                  read_tune_header_file);
  if (command != Command::kRun) {
    return finish_command(command, kPlayProgram, err);
  }

  ignore_fatal_write_signals();
  return end_run(run_work([&] { return run(options); }));
}
