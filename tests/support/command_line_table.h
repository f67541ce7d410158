// How the command-line tests run a program's parser: an argument list as
// main gets it (the program's name first), and what the parser settles in
// one value (the command, the message, the options it filled in), so that
// a table of cases is checked the same way for every program.
#ifndef SONGENTRY_TESTS_COMMAND_LINE_TABLE_H_
#define SONGENTRY_TESTS_COMMAND_LINE_TABLE_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/command_line.h"

namespace songentry {

// gtest shows a Command by its name. (Every test that compares Commands
// includes this header, so that all of them print it the same way.)
inline void PrintTo(Command command, std::ostream* out) {
  switch (command) {
    case Command::kRun:
      *out << "kRun";
      return;
    case Command::kHelp:
      *out << "kHelp";
      return;
    case Command::kVersion:
      *out << "kVersion";
      return;
    case Command::kUsageError:
      *out << "kUsageError";
      return;
  }
  *out << "Command(" << static_cast<int>(command) << ")";
}

// What a parse settled, whatever the program's options.
struct ParseOutcome {
  std::string line;  // the program's name and the arguments, for traces
  Command command = Command::kRun;
  std::string err;
};

template <typename Options>
struct Parsed : ParseOutcome {
  Options options;
};

// Whether the parse settled on `command`, with exactly the message `err`
// ("" for none).
inline testing::AssertionResult settled(const ParseOutcome& parsed,
                                        Command command, std::string_view err) {
  if (parsed.command == command && parsed.err == err) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << parsed.line << ": " << testing::PrintToString(parsed.command)
         << " with " << testing::PrintToString(parsed.err) << ", not "
         << testing::PrintToString(command) << " with "
         << testing::PrintToString(std::string(err));
}

// A program's parser, as its main calls it, and the name that starts its
// argv. Calling it parses `args` into default-made options, as main does.
template <typename Options>
struct CommandLine {
  using Parse = Command (*)(int argc, const char* const* argv, Options* options,
                            std::string* err);

  Parsed<Options> operator()(const std::vector<std::string>& args) const {
    Parsed<Options> parsed;
    std::vector<const char*> argv = {program};
    parsed.line = program;
    for (const std::string& arg : args) {
      argv.push_back(arg.c_str());
      parsed.line += " " + arg;
    }
    parsed.command = parse(static_cast<int>(argv.size()), argv.data(),
                           &parsed.options, &parsed.err);
    return parsed;
  }

  const char* program;
  Parse parse;
};

// Parses each case's `args` with `line` and expects its `command` and its
// message `err`; where the parser read the options (all but help and
// version, which are answered first), `expect_options(options, case)`
// checks them.
template <typename Options, typename Cases, typename ExpectOptions>
void expect_parses(const CommandLine<Options>& line, const Cases& cases,
                   ExpectOptions expect_options) {
  for (const auto& c : cases) {
    const Parsed<Options> parsed = line(c.args);
    SCOPED_TRACE(parsed.line);
    EXPECT_TRUE(settled(parsed, c.command, c.err));
    if (c.command != Command::kHelp && c.command != Command::kVersion) {
      expect_options(parsed.options, c);
    }
  }
}

}  // namespace songentry

#endif  // SONGENTRY_TESTS_COMMAND_LINE_TABLE_H_
