// What the programs say of themselves (--version, --help) and what their
// manual pages say agree with each other and with the code.
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/exit_status.h"
#include "support/run_program.h"
#include "version.h"

namespace songentry {
namespace {

struct Program {
  const char* name;
  std::string binary;
  std::set<int> statuses;  // the exit statuses the code uses
};

const Program kPrograms[] = {
    {"songentry",
     SONGENTRY_BINARY,
     {kExitSuccess, kExitIncomplete, kExitUsage, kExitFileError}},
    {"songlist",
     SONGLIST_BINARY,
     {kExitSuccess, kExitIncomplete, kExitUsage, kExitFileError}},
    {"songexport",
     SONGEXPORT_BINARY,
     {kExitSuccess, kExitIncomplete, kExitUsage, kExitFileError}},
    {"songimport",
     SONGIMPORT_BINARY,
     {kExitSuccess, kExitIncomplete, kExitUsage, kExitFileError}},
    {"songedit",
     SONGEDIT_BINARY,
     {kExitSuccess, kExitIncomplete, kExitUsage, kExitFileError}},
    {"songplay",
     SONGPLAY_BINARY,
     {kExitSuccess, kExitIncomplete, kExitUsage, kExitFileError}},
};

std::string page_of(const Program& program) {
  return read_file(std::string(SONGENTRY_MAN_DIR) + "/" + program.name + ".1")
      .value_or("");
}

std::string output_of(const Program& program, const char* arg) {
  RunOptions options;
  options.args = {arg};
  RunResult r = run_program(program.binary, options);
  EXPECT_EQ(r.exit_status, 0) << program.name << " " << arg;
  return r.out;
}

// The numbers that `entry` (a pattern whose first group is a number)
// finds on whole lines of `text`.
std::set<int> numbers_on_lines(const std::string& text, const char* entry) {
  std::set<int> found;
  std::istringstream lines(text);
  std::string line;
  const std::regex pattern(entry);
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, pattern)) found.insert(std::stoi(m[1]));
  }
  return found;
}

// The statuses of the usage text: lines "  N  text" after "Exit status:".
std::set<int> statuses_in_usage(const std::string& usage) {
  return numbers_on_lines(usage.substr(usage.find("Exit status:")),
                          "^  ([0-9]+)  .*");
}

// The statuses of the page: the ".B N" entries of its EXIT STATUS section.
std::set<int> statuses_in_page(const std::string& page) {
  const size_t start = page.find(".SH EXIT STATUS");
  const size_t end = page.find(".SH", start + 1);
  return numbers_on_lines(page.substr(start, end - start), "^\\.B ([0-9]+)$");
}

TEST(Docs, VersionIsTheOneOfTheBuild) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string version =
        std::string(program.name) + " " + SONGENTRY_VERSION;
    EXPECT_EQ(output_of(program, "--version"), version + "\n");
    const std::string page = page_of(program);
    EXPECT_NE(page.find("\"songentry " SONGENTRY_VERSION "\""),
              std::string::npos)
        << "the .TH line names another version";
    EXPECT_NE(page.find("\\fB" + version + "\\fP"), std::string::npos)
        << "--version is described with another version";
  }
}

TEST(Docs, ExitStatusesAreTheCodesOwn) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    EXPECT_EQ(statuses_in_usage(output_of(program, "--help")),
              program.statuses);
    EXPECT_EQ(statuses_in_page(page_of(program)), program.statuses);
  }
}

// Every long option that --help names has its entry in the manual page, as
// ".BI \-\-name" or ".BR \-\-name" or ".B \-\-name".
TEST(Docs, EveryOptionOfTheHelpIsInThePage) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string usage = output_of(program, "--help");
    const std::string page = page_of(program);
    const std::regex option("--([a-z][a-z-]*)");
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it) {
      named.insert((*it)[1]);
    }
    for (const std::string& name : named) {
      std::string escaped;
      for (char c : name) {
        if (c == '-') escaped += "\\\\";
        escaped.push_back(c);
      }
      const std::regex entry("\\n\\.(B|BI|BR) \\\\-\\\\-" + escaped + "[ \\n]");
      EXPECT_TRUE(std::regex_search(page, entry)) << "--" << name;
    }
  }
}

}  // namespace
}  // namespace songentry
