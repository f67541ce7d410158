// songedit: edits a song file as text.
#include <string>

#include "editing.h"
#include "exit_status.h"
#include "messages.h"
#include "posix_system.h"
#include "songedit_cli.h"

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name("songedit");
  hold_closed_standard_descriptors();
  EditOptions options;
  std::string err;
  switch (parse_edit_command_line(argc, argv, &options, &err)) {
    case EditCommand::kHelp:
      return print_text(kEditUsage) ? kExitSuccess : kExitIncomplete;
    case EditCommand::kVersion:
      return print_text(kEditVersionText) ? kExitSuccess : kExitIncomplete;
    case EditCommand::kUsageError:
      report_error(err);
      return kExitUsage;
    case EditCommand::kEdit:
      break;
  }

  ignore_fatal_write_signals();
  int stop_signal = 0;
  ExitStatus status = run_edit(options, &stop_signal, &err);
  if (status != kExitSuccess) report_error(err);
  if (stop_signal != 0) die_of_signal(stop_signal);
  return status;
}
