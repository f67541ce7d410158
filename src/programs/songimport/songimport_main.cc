// songimport: builds a song file from text.
#include <string>

#include "base/messages.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "programs/songimport/importing.h"
#include "programs/songimport/songimport_cli.h"

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kImportProgram.name);
  hold_closed_standard_descriptors();
  ImportOptions options;
  std::string err;
  const Command command = parse_import_command_line(argc, argv, &options, &err);
  if (command != Command::kRun) {
    return finish_command(command, kImportProgram, err);
  }

  ignore_fatal_write_signals();
  return end_run(run_work([&] { return run_import(options); }));
}
