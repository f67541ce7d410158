// The command lines of all five programs, in memory: the rules they share
// (--help, --version, "--", mistakes, the statuses of a run the command line
// ends), then what each program's own arguments ask for.
#include "base/command_line.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songedit/songedit_cli.h"
#include "programs/songentry/songentry_cli.h"
#include "programs/songexport/export_command_lines.h"
#include "programs/songexport/exporting.h"
#include "programs/songexport/songexport_cli.h"
#include "programs/songimport/songimport_cli.h"
#include "programs/songlist/songlist_cli.h"
#include "programs/songplay/songplay_cli.h"
#include "support/command_line_table.h"
#include "version.h"

namespace songentry {
namespace {

struct NoOptions {};

constexpr CommandLine<NoOptions> kEntryLine = {
    "songentry",
    [](int argc, const char* const* argv, NoOptions*, std::string* err) {
      return parse_entry_command_line(argc, argv, err);
    }};
constexpr CommandLine<ListOptions> kListLine = {"songlist",
                                                parse_list_command_line};
constexpr CommandLine<ImportOptions> kImportLine = {"songimport",
                                                    parse_import_command_line};
constexpr CommandLine<EditOptions> kEditLine = {"songedit",
                                                parse_edit_command_line};
constexpr CommandLine<PlayOptions> kPlayLine = {"songplay",
                                                parse_play_command_line};

// One program, as far as the shared rules see it.
struct Program {
  const ProgramTexts* texts;
  std::function<ParseOutcome(const std::vector<std::string>& args)> parse;
  // The arguments of a plain run, put before each case's.
  std::vector<std::string> run_args;
  // What one word after "--" asks for: a file, or an argument the program
  // does not take.
  Command word;
};

const Program kPrograms[] = {
    {&kEntryProgram, kEntryLine, {}, Command::kUsageError},
    {&kListProgram, kListLine, {}, Command::kRun},
    {&kExportProgram, kExportLine, {"-t", "abc"}, Command::kRun},
    {&kImportProgram, kImportLine, {}, Command::kRun},
    {&kEditProgram, kEditLine, {}, Command::kRun},
    {&kPlayProgram, kPlayLine, {}, Command::kRun},
};

TEST(CommandLine, SharedRules) {
  struct Case {
    std::vector<std::string> args;
    Command command;  // kUsageError: the message names args.front()
  };
  for (const Program& program : kPrograms) {
    const Case cases[] = {
        {{}, Command::kRun},
        {{"--help"}, Command::kHelp},
        {{"-h"}, Command::kHelp},
        {{"--version"}, Command::kVersion},
        // Help or version wins over any other word or mistake beside it.
        {{"--help", "extra", "words"}, Command::kHelp},
        {{"extra", "--version"}, Command::kVersion},
        {{"--bogus", "--help"}, Command::kHelp},
        {{"--version", "--help"}, Command::kVersion},
        {{"--help", "--version"}, Command::kHelp},
        {{"--bogus", "-h"}, Command::kHelp},
        {{"-h", "--version"}, Command::kHelp},
        {{"--version", "-h"}, Command::kVersion},
        // A lone "-" is the song file (standard input), not an option.
        {{"-"}, program.word},
        {{"--bogus"}, Command::kUsageError},
        {{"-x"}, Command::kUsageError},
        {{"--help=x"}, Command::kUsageError},
        // "--" ends the options: what follows is a word, never help.
        {{"--"}, Command::kRun},
        {{"--", "--help"}, program.word},
        {{"--", "--version"}, program.word},
        {{"--", "-h"}, program.word},
    };
    for (const Case& c : cases) {
      std::vector<std::string> args = program.run_args;
      args.insert(args.end(), c.args.begin(), c.args.end());
      const ParseOutcome parsed = program.parse(args);
      SCOPED_TRACE(parsed.line);
      EXPECT_EQ(parsed.command, c.command);
      if (c.command == Command::kUsageError) {
        EXPECT_NE(parsed.err.find("'" + c.args.back() + "'"), std::string::npos)
            << parsed.err;
        EXPECT_NE(parsed.err.find(" (see '" + std::string(program.texts->name) +
                                  " --help')"),
                  std::string::npos)
            << parsed.err;
      } else {
        EXPECT_EQ(parsed.err, "");
      }
    }
  }
}

// Records what finish_command writes; `fail` makes every print fail, as
// a full disk or a closed descriptor does.
class FakeOutput : public CommandOutput {
 public:
  bool print(const char* text) override {
    if (fail) {
      reported += "cannot write standard output\n";
      return false;
    }
    printed += text;
    return true;
  }
  void report(std::string_view message) override {
    reported += std::string(message) + "\n";
  }

  bool fail = false;
  std::string printed;
  std::string reported;
};

TEST(CommandLine, HowARunTheCommandLineSettlesEnds) {
  struct Case {
    Command command;
    bool fail;
    ExitStatus status;
  };
  const Case cases[] = {
      {Command::kHelp, false, kExitSuccess},
      {Command::kVersion, false, kExitSuccess},
      {Command::kUsageError, false, kExitUsage},
      // A text that cannot be written is the console failing, which every
      // program ends with kExitIncomplete.
      {Command::kHelp, true, kExitIncomplete},
      {Command::kVersion, true, kExitIncomplete},
      {Command::kUsageError, true, kExitUsage},
  };
  for (const Program& program : kPrograms) {
    const std::string name = program.texts->name;
    const std::string usage = program.texts->usage();
    EXPECT_EQ(usage.rfind("Usage: " + name + " ", 0), 0u) << usage;
    EXPECT_EQ(usage.back(), '\n');
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + std::to_string(static_cast<int>(c.command)) +
                   (c.fail ? " failing" : ""));
      FakeOutput output;
      output.fail = c.fail;
      EXPECT_EQ(
          finish_command(c.command, *program.texts, "the mistake", output),
          c.status);
      std::string printed;
      std::string reported;
      if (c.command == Command::kUsageError) {
        reported = "the mistake\n";
      } else if (c.fail) {
        reported = "cannot write standard output\n";
      } else {
        printed = c.command == Command::kHelp
                      ? usage
                      : name + " " + SONGENTRY_VERSION + "\n";
      }
      EXPECT_EQ(output.printed, printed);
      EXPECT_EQ(output.reported, reported);
    }
  }
}

TEST(EntryCommandLine, TakesOnlyHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    std::string err;
  } cases[] = {
      {{}, Command::kRun, ""},
      {{"--"}, Command::kRun, ""},
      {{"--help", "x"}, Command::kHelp, ""},
      {{"x"},
       Command::kUsageError,
       "unexpected argument 'x'; songentry takes no arguments (see "
       "'songentry --help')"},
      {{"-x", "y"},
       Command::kUsageError,
       "unexpected argument '-x'; songentry takes no arguments (see "
       "'songentry --help')"},
      {{"--", "--"},
       Command::kUsageError,
       "unexpected argument '--'; songentry takes no arguments (see "
       "'songentry --help')"},
      {{"\x1b[7mX"},
       Command::kUsageError,
       "unexpected argument '\\x1B[7mX'; songentry takes no arguments (see "
       "'songentry --help')"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(settled(kEntryLine(c.args), c.command, c.err));
  }
}

TEST(ListCommandLine, FormatAndFile) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    ListFormat format;
    std::string path;
    std::string err;
  } cases[] = {
      {{}, Command::kRun, ListFormat::kLines, "SONG1.DAT", ""},
      {{"--count"}, Command::kRun, ListFormat::kCount, "SONG1.DAT", ""},
      {{"--csv", "old.dat"}, Command::kRun, ListFormat::kCsv, "old.dat", ""},
      {{"old.dat", "--csv"}, Command::kRun, ListFormat::kCsv, "old.dat", ""},
      {{"--", "--count"}, Command::kRun, ListFormat::kLines, "--count", ""},
      {{"-"}, Command::kRun, ListFormat::kLines, "-", ""},
      {{"--csv", "--", "-"}, Command::kRun, ListFormat::kCsv, "-", ""},
      {{"--count", "--help"},
       Command::kHelp,
       ListFormat::kCount,
       "SONG1.DAT",
       ""},
      {{"--count", "--csv", "--help"},
       Command::kHelp,
       ListFormat::kLines,
       "SONG1.DAT",
       ""},
      {{"--all"},
       Command::kUsageError,
       ListFormat::kLines,
       "SONG1.DAT",
       "unknown option '--all' (see 'songlist --help')"},
      {{"--count", "--csv"},
       Command::kUsageError,
       ListFormat::kCount,
       "SONG1.DAT",
       "--count and --csv cannot be used together"},
      {{"a.dat", "b.dat"},
       Command::kUsageError,
       ListFormat::kLines,
       "a.dat",
       "unexpected argument 'b.dat'; songlist lists one song file (see "
       "'songlist --help')"},
  };
  expect_parses(kListLine, cases,
                [](const ListOptions& options, const Case& c) {
                  EXPECT_EQ(options.format, c.format);
                  EXPECT_EQ(options.path, c.path);
                });
}

}  // namespace
}  // namespace songentry
