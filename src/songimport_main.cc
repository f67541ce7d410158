// songimport: builds a song file from text.
#include <string>

#include "exit_status.h"
#include "importing.h"
#include "messages.h"
#include "posix_system.h"
#include "songimport_cli.h"

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name("songimport");
  hold_closed_standard_descriptors();
  ImportOptions options;
  std::string err;
  switch (parse_import_command_line(argc, argv, &options, &err)) {
    case ImportCommand::kHelp:
      return print_text(kImportUsage) ? kExitSuccess : kExitIncomplete;
    case ImportCommand::kVersion:
      return print_text(kImportVersionText) ? kExitSuccess : kExitIncomplete;
    case ImportCommand::kUsageError:
      report_error(err);
      return kExitUsage;
    case ImportCommand::kImport:
      break;
  }

  ignore_fatal_write_signals();
  int stop_signal = 0;
  ExitStatus status = run_import(options, &stop_signal, &err);
  if (status != kExitSuccess) report_error(err);
  if (stop_signal != 0) die_of_signal(stop_signal);
  return status;
}
