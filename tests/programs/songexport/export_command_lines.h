// songexport's command line as its tests run it: with standard output a
// file or a pipe, and at a terminal, where a binary format is refused.
#ifndef SONGENTRY_TESTS_EXPORT_COMMAND_LINES_H_
#define SONGENTRY_TESTS_EXPORT_COMMAND_LINES_H_

#include <string>

#include "programs/songexport/songexport_cli.h"
#include "support/command_line_table.h"

namespace songentry {

inline constexpr CommandLine<ExportOptions> kExportLine = {
    "songexport", [](int argc, const char* const* argv, ExportOptions* options,
                     std::string* err) {
      return parse_export_command_line(argc, argv, false, options, err);
    }};

inline constexpr CommandLine<ExportOptions> kExportLineAtTerminal = {
    "songexport", [](int argc, const char* const* argv, ExportOptions* options,
                     std::string* err) {
      return parse_export_command_line(argc, argv, true, options, err);
    }};

}  // namespace songentry

#endif  // SONGENTRY_TESTS_EXPORT_COMMAND_LINES_H_
