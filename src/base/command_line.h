// The skeleton every program's command line shares: what the arguments ask
// for, the rule for --help, --version and "--", and how a run that the
// command line settles ends. A program adds its own parse function (its
// options) and its ProgramTexts; its main is then
//
//   set_program_name(kProgram.name);
//   hold_closed_standard_descriptors();
//   const Command command = parse_..._command_line(argc, argv, ..., &err);
//   if (command != Command::kRun) {
//     return finish_command(command, kProgram, err);
//   }
//   return end_run(run_work([&] { return run(options); }));
//
// where run is the program's work on the real system, and end_run
// (os/stop_signals.h) reports its outcome (base/run_outcome.h) and ends
// with it. A program that ignores SIGPIPE (ignore_fatal_write_signals), to
// end its run through end_run, does so after the command line, so that
// --help into a closed pipe ends every program by the signal, quietly, as
// it ends other tools.
#ifndef SONGENTRY_COMMAND_LINE_H_
#define SONGENTRY_COMMAND_LINE_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/exit_status.h"

namespace songentry {

enum class Command { kRun, kHelp, kVersion, kUsageError };

// What a program says of itself. `name` starts each of its messages and its
// version line ("NAME VERSION"); `usage` returns its --help text.
struct ProgramTexts {
  const char* name;
  const std::string& (*usage)();
};

// The version line of `program`, as --version prints it.
std::string version_text(const ProgramTexts& program);

// The rule for every program: the first --help (or -h) or --version among the
// options wins over everything else on the command line, as in the GNU
// tools, so that whoever asks for help gets it even beside a mistake or a
// word the program does not take. Options end at the first "--";
// `value_options` names the options whose value may be the next argument,
// which is then a value and not an option ("-o --help" names a file).
// Returns kHelp, kVersion, or kRun when neither is asked for.
Command find_help_or_version(
    int argc, const char* const* argv,
    std::span<const std::string_view> value_options = {});

// Splits an option argument into its name and the value it carries:
// "--name=value", or "-xVALUE" for a short option; otherwise the whole
// argument is the name, and the value (if the option takes one) is the
// next argument.
void split_option(std::string_view arg, std::string_view* name,
                  std::optional<std::string_view>* value);

// Completes the value that split_option found for the option at argv[*i]:
// when the argument carried none, it is the next argument, and *i moves to
// it. False when there is no next argument.
bool take_value(int argc, const char* const* argv, int* i,
                std::optional<std::string_view>* value);

// Reads the arguments after the program name the way every program does:
// an argument that starts with '-' (but is not '-' alone) is an option
// until "--" ends the options; any other is the one operand, and a second
// one is refused with "unexpected argument 'ARG'; WHAT (see 'NAME
// --help')", `what` saying what the program takes ("songlist lists one
// song file"). Each option goes to option(arg, &i, err), which may take
// argv[i + 1] as its value (advancing i), and returns false with *err set
// when the option or its value is bad. *operand is the operand, if any.
// Returns false, with *err set, at the first bad argument.
bool read_arguments(int argc, const char* const* argv, const char* name,
                    std::string_view what, std::optional<std::string>* operand,
                    const std::function<bool(std::string_view arg, int* i,
                                             std::string* err)>& option,
                    std::string* err);

// Where finish_command writes: standard output for the texts, the
// program's messages for the error.
class CommandOutput {
 public:
  virtual ~CommandOutput() = default;
  // Writes `text` whole; on failure reports why and returns false.
  virtual bool print(const char* text) = 0;
  virtual void report(std::string_view message) = 0;
};

// Ends a run that `command` (not kRun) settles: prints the usage or version
// text of `program`, or reports `err` for kUsageError, and returns the exit
// status: kExitSuccess; kExitIncomplete when the text could not be written
// (the console could not be written, as for a dialogue or a listing);
// kExitUsage for a usage error.
ExitStatus finish_command(Command command, const ProgramTexts& program,
                          const std::string& err, CommandOutput& output);
// The same, on standard output and the program's messages (print_text and
// report_error).
ExitStatus finish_command(Command command, const ProgramTexts& program,
                          const std::string& err);

}  // namespace songentry

#endif  // SONGENTRY_COMMAND_LINE_H_
