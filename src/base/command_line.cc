#include "base/command_line.h"

#include <algorithm>

#include "base/messages.h"
#include "version.h"

namespace songentry {
namespace {

class StandardOutput : public CommandOutput {
 public:
  bool print(const char* text) override { return print_text(text); }
  void report(std::string_view message) override { report_error(message); }
};

}  // namespace

std::string version_text(const ProgramTexts& program) {
  return std::string(program.name) + " " SONGENTRY_VERSION "\n";
}

Command find_help_or_version(int argc, const char* const* argv,
                             std::span<const std::string_view> value_options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return Command::kHelp;
    if (arg == "--version") return Command::kVersion;
    if (std::find(value_options.begin(), value_options.end(), arg) !=
        value_options.end()) {
      ++i;
    }
  }
  return Command::kRun;
}

void split_option(std::string_view arg, std::string_view* name,
                  std::optional<std::string_view>* value) {
  *name = arg;
  value->reset();
  const size_t equals = arg.find('=');
  if (arg.substr(0, 2) == "--" && equals != std::string_view::npos) {
    *name = arg.substr(0, equals);
    *value = arg.substr(equals + 1);
  } else if (arg.substr(0, 2) != "--" && arg.size() > 2) {
    *name = arg.substr(0, 2);
    *value = arg.substr(2);
  }
}

bool take_value(int argc, const char* const* argv, int* i,
                std::optional<std::string_view>* value) {
  if (*value) return true;
  if (*i + 1 == argc) return false;
  *value = argv[++*i];
  return true;
}

bool read_arguments(int argc, const char* const* argv, const char* name,
                    std::string_view what, std::optional<std::string>* operand,
                    const std::function<bool(std::string_view arg, int* i,
                                             std::string* err)>& option,
                    std::string* err) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_ended = true;
      } else if (!option(arg, &i, err)) {
        return false;
      }
      continue;
    }
    if (operand->has_value()) {
      *err = "unexpected argument '" + escape_bytes(arg) + "'; " +
             std::string(what) + " (see '" + name + " --help')";
      return false;
    }
    *operand = std::string(arg);
  }
  return true;
}

ExitStatus finish_command(Command command, const ProgramTexts& program,
                          const std::string& err, CommandOutput& output) {
  switch (command) {
    case Command::kHelp:
      return output.print(program.usage().c_str()) ? kExitSuccess
                                                   : kExitIncomplete;
    case Command::kVersion:
      return output.print(version_text(program).c_str()) ? kExitSuccess
                                                         : kExitIncomplete;
    case Command::kUsageError:
      output.report(err);
      return kExitUsage;
    case Command::kRun:
      break;
  }
  return kExitSuccess;
}

ExitStatus finish_command(Command command, const ProgramTexts& program,
                          const std::string& err) {
  StandardOutput output;
  return finish_command(command, program, err, output);
}

}  // namespace songentry
