// songentry's and songlist's command lines, in memory: what each argument
// list asks for, and the message for each mistake. (songexport's has its
// own table in songexport_cli_test.cc.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "songentry_cli.h"
#include "songlist_cli.h"

namespace songentry {
namespace {

// The result borrows its pointers from `program` and from the strings in `args`, so both must
// outlive it and `args` must not change meanwhile. The program name takes slot 0 as in a real
// argv, but no closing null pointer is added, so callers pass size() as argc: "songlist" with
// {"--csv", "old.dat"} gives 3.
std::vector<const char*> argv_of(const char* program,
                                 const std::vector<std::string>& args) {
  std::vector<const char*> argv = {program};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return argv;
}

TEST(EntryCommandLine, TakesOnlyHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    EntryCommand command;
    std::string err;
  } cases[] = {
      {{}, EntryCommand::kRun, ""},
      {{"--help"}, EntryCommand::kHelp, ""},
      {{"--version"}, EntryCommand::kVersion, ""},
      {{"x"},
       EntryCommand::kUsageError,
       "unexpected argument 'x'; songentry takes no arguments (see "
       "'songentry --help')"},
      {{"--help", "x"},
       EntryCommand::kUsageError,
       "unexpected argument 'x'; songentry takes no arguments (see "
       "'songentry --help')"},
      {{"--version", "--help"},
       EntryCommand::kUsageError,
       "unexpected argument '--help'; songentry takes no arguments (see "
       "'songentry --help')"},
      {{"\x1b[7mX"},
       EntryCommand::kUsageError,
       "unexpected argument '\\x1B[7mX'; songentry takes no arguments (see "
       "'songentry --help')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    std::vector<const char*> argv = argv_of("songentry", c.args);
    std::string err;
    EXPECT_EQ(parse_entry_command_line(static_cast<int>(argv.size()),
                                       argv.data(), &err),
              c.command);
    EXPECT_EQ(err, c.err);
  }
}

TEST(ListCommandLine, FormatAndFile) {
  struct Case {
    std::vector<std::string> args;
    ListCommand command;
    ListFormat format;
    std::string path;
    std::string err;
  } cases[] = {
      {{}, ListCommand::kList, ListFormat::kLines, "SONG1.DAT", ""},
      {{"--count"}, ListCommand::kList, ListFormat::kCount, "SONG1.DAT", ""},
      {{"--csv", "old.dat"},
       ListCommand::kList,
       ListFormat::kCsv,
       "old.dat",
       ""},
      {{"old.dat", "--csv"},
       ListCommand::kList,
       ListFormat::kCsv,
       "old.dat",
       ""},
      {{"--", "--count"},
       ListCommand::kList,
       ListFormat::kLines,
       "--count",
       ""},
      {{"--count", "--help"},
       ListCommand::kHelp,
       ListFormat::kCount,
       "SONG1.DAT",
       ""},
      {{"--version"},
       ListCommand::kVersion,
       ListFormat::kLines,
       "SONG1.DAT",
       ""},
      {{"--all"},
       ListCommand::kUsageError,
       ListFormat::kLines,
       "SONG1.DAT",
       "unknown option '--all' (see 'songlist --help')"},
      {{"--count", "--csv"},
       ListCommand::kUsageError,
       ListFormat::kCount,
       "SONG1.DAT",
       "--count and --csv cannot be used together"},
      {{"a.dat", "b.dat"},
       ListCommand::kUsageError,
       ListFormat::kLines,
       "a.dat",
       "unexpected argument 'b.dat'; songlist lists one song file (see "
       "'songlist --help')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    std::vector<const char*> argv = argv_of("songlist", c.args);
    ListOptions options;
    std::string err;
    ListCommand command = parse_list_command_line(static_cast<int>(argv.size()),
                                                  argv.data(), &options, &err);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(err, c.err);
    if (command == ListCommand::kList) {
      EXPECT_EQ(options.format, c.format);
      EXPECT_EQ(options.path, c.path);
    }
  }
}

}  // namespace
}  // namespace songentry
