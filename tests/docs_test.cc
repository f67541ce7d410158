// What the programs say of themselves (--version, --help) and what their
// manual pages say agree with each other and with the code; the README and
// the developer's guide agree with the tree.
#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
    // songview's run ends only by a signal, or a failure to start.
    {"songview", SONGVIEW_BINARY, {kExitUsage, kExitFileError}},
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

// What a program says of itself into a pipe whose reader is gone ends it
// by SIGPIPE, quietly, as it ends other tools (`songexport --help | head
// -0`): none of them reports it as a write error.
TEST(Docs, HelpIntoAClosedPipeEndsByTheSignal) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    RunOptions options;
    options.args = {"-c",
                    "import os, subprocess, sys\n"
                    "read, write = os.pipe()\n"
                    "os.close(read)\n"
                    "ended = subprocess.run([sys.argv[1], '--help'], "
                    "stdout=write, stderr=subprocess.PIPE)\n"
                    "print(ended.returncode, len(ended.stderr))\n",
                    program.binary};
    RunResult r = run_program("/usr/bin/python3", options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "-" + std::to_string(SIGPIPE) + " 0\n");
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

std::string source_file(const std::string& path) {
  return read_file(std::string(SONGENTRY_SOURCE_DIR) + "/" + path).value_or("");
}

bool in_tree(const std::string& path) {
  return std::filesystem::exists(std::string(SONGENTRY_SOURCE_DIR) + "/" +
                                 path);
}

// The `code spans` of Markdown text, paired in order as Markdown pairs
// them (a span may go on over a line end).
std::vector<std::string> code_spans(const std::string& text) {
  std::vector<std::string> spans;
  const std::regex span("`([^`]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), span);
       it != std::sregex_iterator(); ++it) {
    spans.push_back((*it)[1]);
  }
  return spans;
}

// Whether a code span names a file or folder of the tree: a path relative
// to the top with a folder in it, or a file name with the extension of a
// source, script or document. A span with NAME or FOLDER in it is a
// pattern, not a path.
bool names_a_path(const std::string& span) {
  static const std::regex path("[A-Za-z0-9_.][A-Za-z0-9_.+/-]*");
  static const std::regex file(".*\\.(h|cc|c|sh|py|md|txt|cmake|1|png)");
  if (!std::regex_match(span, path)) return false;
  if (span.find("NAME") != std::string::npos ||
      span.find("FOLDER") != std::string::npos) {
    return false;
  }
  return span.find('/') != std::string::npos || std::regex_match(span, file);
}

// The folders that start a list item of the guide ("- `src/os/`: ..." or
// "- `tests/a/`, `tests/b/`: ..."), each with something said after them.
std::set<std::string> described_folders(const std::string& guide) {
  std::set<std::string> folders;
  const std::regex item("(^|\\n)- ((`[^`]+/`,\\s+)*`[^`]+/`): *\\S");
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), item);
       it != std::sregex_iterator(); ++it) {
    for (const std::string& folder : code_spans((*it)[2])) {
      folders.insert(folder.substr(0, folder.size() - 1));
    }
  }
  return folders;
}

// Every folder of src/ and tests/ has its line in doc/HACKING.md, so that a
// folder added without a word in the guide fails here; and every path the
// guide names is in the tree, so that a file moved or renamed is moved in
// the guide too.
TEST(Docs, TheGuideDescribesTheTree) {
  const std::string guide = source_file("doc/HACKING.md");
  ASSERT_FALSE(guide.empty()) << "doc/HACKING.md is missing";
  const std::set<std::string> described = described_folders(guide);
  const std::filesystem::path top(SONGENTRY_SOURCE_DIR);
  for (const char* root : {"src", "tests"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(top / root)) {
      if (!entry.is_directory()) continue;
      if (entry.path().filename() == "__pycache__") continue;
      const std::string folder =
          std::filesystem::relative(entry.path(), top).generic_string();
      EXPECT_TRUE(described.count(folder))
          << folder << "/ has no list item of its own in doc/HACKING.md";
    }
  }
  for (const std::string& span : code_spans(guide)) {
    if (!names_a_path(span)) continue;
    EXPECT_TRUE(in_tree(span))
        << "doc/HACKING.md names " << span << ", which is not in the tree";
    if (span.back() == '/') {
      EXPECT_TRUE(std::filesystem::is_directory(top / span)) << span;
    }
  }
}

// The README names each program with its manual page, on one line, and the
// two make commands it tells a newcomer to type, which the Makefile has.
TEST(Docs, TheReadmeNamesTheProgramsAndTheMakeCommands) {
  const std::string readme = source_file("README.md");
  ASSERT_FALSE(readme.empty()) << "README.md is missing";
  for (const Program& program : kPrograms) {
    const std::string name = program.name;
    const std::regex line("(^|\\n)[^\\n]*`" + name + "`[^\\n]*man/" + name +
                          "\\.1[^\\n]*");
    EXPECT_TRUE(std::regex_search(readme, line))
        << "no line of README.md names `" << name << "` and man/" << name
        << ".1";
    EXPECT_TRUE(in_tree("man/" + name + ".1")) << name;
  }
  const std::string makefile = source_file("Makefile");
  for (const char* target : {"run", "test"}) {
    EXPECT_TRUE(std::regex_search(
        readme, std::regex(std::string("\\n    make ") + target + " ")))
        << "README.md does not show make " << target;
    EXPECT_TRUE(std::regex_search(
        makefile, std::regex(std::string("(^|\\n)") + target + ":")))
        << "the Makefile has no target " << target;
  }
}

}  // namespace
}  // namespace songentry
