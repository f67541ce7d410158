// songedit: edits a song file as text.
#include <string>

#include "base/messages.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songedit/editing.h"
#include "programs/songedit/songedit_cli.h"

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kEditProgram.name);
  hold_closed_standard_descriptors();
  EditOptions options;
  std::string err;
  const Command command = parse_edit_command_line(argc, argv, &options, &err);
  if (command != Command::kRun) {
    return finish_command(command, kEditProgram, err);
  }

  ignore_fatal_write_signals();
  return end_run(run_work([&] { return run_edit(options); }));
}
