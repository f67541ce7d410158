// songplay: plays the tune of a song file on the sound card.
#include <unistd.h>

#include <memory>
#include <string>

#include "base/exit_status.h"
#include "base/messages.h"
#include "os/alsa/alsa_sink.h"
#include "os/fd_io.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songplay/playing.h"
#include "programs/songplay/songplay_cli.h"
#include "songfile/posix_song_file.h"

namespace {

// The status line, on the terminal at standard output.
class TerminalStatus : public songentry::StatusOutput {
 public:
  void write(std::string_view text) override {
    std::string why;
    (void)songentry::write_all_fd(STDOUT_FILENO, text, &why);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kPlayProgram.name);
  hold_closed_standard_descriptors();
  ignore_fatal_write_signals();
  PlayOptions options;
  std::string err;
  const Command command = parse_play_command_line(argc, argv, &options, &err);
  if (command != Command::kRun) {
    return finish_command(command, kPlayProgram, err);
  }

  std::unique_ptr<InputFile> file =
      open_posix_song_to_read(options.song_path, report_error, &err);
  if (!file) return end_run(kExitFileError, err, 0);
  TerminalStatus terminal;
  int stop_signal = 0;
  ExitStatus status = kExitSuccess;
  {
    // Held while the tune plays: the player looks for them between blocks,
    // stops the sound and clears its line before the program ends.
    HeldStopSignals held;
    status = play_song(
        *file, options, open_alsa_sink,
        is_terminal(STDOUT_FILENO) ? &terminal : nullptr, posix_lock_waiter(),
        [](const std::string& message) { report_error(message); },
        &stop_signal);
    if (stop_signal == 0) stop_signal = file->stop_signal();
    if (stop_signal != 0) die_of_signal(stop_signal);
  }
  return status;
}
