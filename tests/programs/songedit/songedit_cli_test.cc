// songedit's command line, in memory: what each argument list asks for,
// and the message for each mistake.
#include "programs/songedit/songedit_cli.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_line_table.h"

namespace songentry {
namespace {

constexpr CommandLine<EditOptions> kEditLine = {"songedit",
                                                parse_edit_command_line};

TEST(EditCommandLine, ForceAndFile) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    bool force;
    std::string path;
    std::string err;
  } cases[] = {
      {{}, Command::kRun, false, "SONG1.DAT", ""},
      {{"--force", "old.dat"}, Command::kRun, true, "old.dat", ""},
      {{"--", "--force"}, Command::kRun, false, "--force", ""},
      {{"-"}, Command::kRun, false, "-", ""},
      {{"--help", "--bad"}, Command::kHelp, false, "SONG1.DAT", ""},
      {{"--version"}, Command::kVersion, false, "SONG1.DAT", ""},
      {{"-f"},
       Command::kUsageError,
       false,
       "SONG1.DAT",
       "unknown option '-f' (see 'songedit --help')"},
      {{"a", "b"},
       Command::kUsageError,
       false,
       "a",
       "unexpected argument 'b'; songedit edits one song file (see "
       "'songedit --help')"},
  };
  expect_parses(kEditLine, cases,
                [](const EditOptions& options, const Case& c) {
                  EXPECT_EQ(options.force, c.force);
                  EXPECT_EQ(options.path, c.path);
                });
}

}  // namespace
}  // namespace songentry
