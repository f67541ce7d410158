// The file replacement as the built programs use it: songexport replacing
// its output and songimport replacing the song file follow the same links
// to the same file, and a system call that fails at any step of either
// replacement leaves the old file, or is told when it came too late to.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/note.h"
#include "support/fake_system.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongexport = SONGEXPORT_BINARY;
const std::string kSongimport = SONGIMPORT_BINARY;
const std::string kFailingCalls = FAILING_CALLS_LIBRARY;

const std::string kOld = stored_records({{'C', 1}});
const std::string kImported = stored_records({{'X', 7}});

// Every name under `folder`, relative to it, links not followed.
std::set<std::string> names_under(const std::string& folder) {
  std::set<std::string> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    found.insert(entry.path().lexically_relative(folder).string());
  }
  return found;
}

// Runs `binary` with `args` in `dir` through env(1), `env` (NAME=VALUE)
// added to its environment.
RunResult run_with(const TempDir& dir, const std::vector<std::string>& env,
                   const std::string& binary,
                   const std::vector<std::string>& args,
                   const std::string& input = "") {
  RunOptions options;
  options.cwd = dir.path();
  options.args = env;
  // Under AddressSanitizer the shim comes before the sanitizer's runtime,
  // which it would otherwise refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.args.push_back(std::string("ASAN_OPTIONS=") +
                         (asan != nullptr ? std::string(asan) + ":" : "") +
                         "verify_asan_link_order=0");
  options.args.push_back(binary);
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.input = input;
  options.umask = 022;
  return run_program(find_in_path("env").value_or("/usr/bin/env"), options);
}

RunResult export_to(const TempDir& dir, const std::string& out,
                    const std::vector<std::string>& env = {}) {
  return run_with(dir, env, kSongexport, {"-t", "abc", "-o", out});
}

RunResult import_into(const TempDir& dir, const std::string& song,
                      const std::vector<std::string>& env = {}) {
  return run_with(dir, env, kSongimport, {"--replace", "-o", song}, "X 7\n");
}

// A chain of `count` links from `first` down to in/t, each in the folder
// "in" and relative.
std::vector<std::pair<std::string, std::string>> chain(int count) {
  std::vector<std::pair<std::string, std::string>> links;
  std::string last = "t";
  for (int i = count; i >= 1; --i) {
    const std::string name = i == 1 ? "l" : "l" + std::to_string(i);
    links.emplace_back("in/" + name, last);
    last = name;
  }
  return links;
}

// The path a program is given, in/l, is a link, or a chain of them; both
// programs replace the file the last link names and keep every link.
// songimport once refused a link to a file not there yet, which
// songexport, songentry and songedit create, and songexport once refused a
// chain of 40 links, which the kernel and songimport follow.
TEST(FileReplacementProgram, BothProgramsFollowLinksTheSameWay) {
  struct Outcome {
    int status;
    std::string err;      // after "songexport: " or "songimport: "
    std::string written;  // the file replaced or made, or "" for none
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string there;  // the file at the links' end, made first; or none
    Outcome exported;
    Outcome imported;
  } cases[] = {
      {"a link to a file",
       {{"in/l", "../b/t"}},
       "b/t",
       {0, "", "b/t"},
       {0, "", "b/t"}},
      {"a chain of relative links",
       {{"in/l", "l2"}, {"in/l2", "../b/l3"}, {"b/l3", "t"}},
       "b/t",
       {0, "", "b/t"},
       {0, "", "b/t"}},
      {"a link to a file not there",
       {{"in/l", "../b/new"}},
       "",
       {0, "", "b/new"},
       {0, "", "b/new"}},
      {"a link into a folder not there",
       {{"in/l", "../nowhere/new"}},
       "",
       {3, "cannot write in/l: No such file or directory", ""},
       {3, "cannot open in/l: No such file or directory", ""}},
      {"a link to a folder",
       {{"in/l", "../b"}},
       "",
       {3, "cannot write in/l: it is a directory", ""},
       {3, "cannot open in/l: Is a directory", ""}},
      {"a loop of links",
       {{"in/l", "l2"}, {"in/l2", "l"}},
       "",
       {3, "cannot write in/l: Too many levels of symbolic links", ""},
       {3, "cannot open in/l: Too many levels of symbolic links", ""}},
      {"a chain of 40 links",
       chain(40),
       "in/t",
       {0, "", "in/t"},
       {0, "", "in/t"}},
      {"a chain of 41 links",
       chain(41),
       "in/t",
       {3, "cannot write in/l: Too many levels of symbolic links", ""},
       {3, "cannot open in/l: Too many levels of symbolic links", ""}},
  };
  TempDir plain;
  write_file(plain.file("SONG1.DAT"), kOld);
  ASSERT_EQ(export_to(plain, "tune.abc").exit_status, 0);
  const std::optional<std::string> exported = read_file(plain.file("tune.abc"));
  for (const auto& c : cases) {
    for (const bool importing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) +
                   (importing ? ", songimport" : ", songexport"));
      TempDir dir;
      write_file(dir.file("SONG1.DAT"), kOld);
      ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
      std::set<std::string> names = {"SONG1.DAT", "in", "b"};
      for (const auto& [name, target] : c.links) {
        ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0);
        names.insert(name);
      }
      const Outcome& expected = importing ? c.imported : c.exported;
      if (!c.there.empty()) {
        write_file(dir.file(c.there), kOld);
        names.insert(c.there);
      }
      const RunResult r =
          importing ? import_into(dir, "in/l") : export_to(dir, "in/l");
      EXPECT_EQ(r.exit_status, expected.status);
      EXPECT_EQ(r.err, expected.err.empty()
                           ? ""
                           : (importing ? "songimport: " : "songexport: ") +
                                 expected.err + "\n");
      if (!expected.written.empty()) {
        EXPECT_TRUE(read_file(dir.file(expected.written)) ==
                    (importing ? kImported : exported));
        names.insert(expected.written);
        // The song file replaced is kept beside itself, not beside a link.
        if (importing && !c.there.empty()) {
          names.insert(expected.written + "~");
        }
      }
      for (const auto& link : c.links) {
        struct stat st = {};
        ASSERT_EQ(::lstat(dir.file(link.first).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.first;
      }
      EXPECT_EQ(names_under(dir.path()), names);
    }
  }
}

// A call that fails at each step of a replacement, with the new file
// unnamed and, where the file system has none (faked), named: a failure
// before the rename, the new file's close included, leaves the old file
// and no new one; a folder that
// cannot be flushed after it is told by songimport (the new song file is
// in, the old one kept as SONG1.DAT~), and left unsaid by songexport, as
// file systems that refuse it would have it.
TEST(FileReplacementProgram, FailedCallAtEachStepKeepsTheOldFileOrTellsIt) {
  const std::string io = std::strerror(EIO);
  const struct {
    bool importing;
    const char* call;
    int at;
    int status;
    std::string err;
    bool replaced;
    bool backup;  // songimport: SONG1.DAT~ holds the old file
  } cases[] = {
      {true, "fsync", 1, 3, "cannot write a new SONG1.DAT beside it: " + io,
       false, false},
      {true, "fsync", 2, 3,
       "SONG1.DAT was replaced, but its folder could not be flushed to the "
       "disk: " +
           io,
       true, true},
      {true, "rename", 1, 3, "cannot keep SONG1.DAT as SONG1.DAT~: " + io,
       false, false},
      {true, "rename", 2, 3, "cannot replace SONG1.DAT: " + io, false, true},
      // The new file is closed before it is renamed: some file systems
      // report a failed write only at the close.
      {true, "close", 1, 3, "cannot replace SONG1.DAT: " + io, false, true},
      {false, "fsync", 1, 3, "cannot write out.abc: " + io, false, false},
      {false, "fsync", 2, 0, "", true, false},
      {false, "rename", 1, 3, "cannot write out.abc: " + io, false, false},
      {false, "close", 1, 3, "cannot write out.abc: " + io, false, false},
  };
  TempDir plain;
  write_file(plain.file("SONG1.DAT"), kOld);
  ASSERT_EQ(export_to(plain, "out.abc").exit_status, 0);
  const std::optional<std::string> exported = read_file(plain.file("out.abc"));
  TempDir marks;
  const std::string mark = marks.file("failed");
  for (const bool named : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.importing ? "songimport" : "songexport") +
                   (named ? ", named" : ", unnamed") + ": " + c.call + " " +
                   std::to_string(c.at) + " fails");
      TempDir dir;
      write_file(dir.file("SONG1.DAT"), kOld);
      write_file(dir.file("out.abc"), "old");
      ::unlink(mark.c_str());
      std::vector<std::string> env = {
          "LD_PRELOAD=" + kFailingCalls, std::string("FAIL_CALL=") + c.call,
          "FAIL_AT=" + std::to_string(c.at),
          "FAIL_ERRNO=" + std::to_string(EIO), "FAIL_MARK=" + mark};
      if (named) env.push_back("NO_TMPFILE=1");
      const RunResult r = c.importing ? import_into(dir, "SONG1.DAT", env)
                                      : export_to(dir, "out.abc", env);
      EXPECT_TRUE(read_file(mark)) << "the call was not made";
      EXPECT_EQ(r.exit_status, c.status);
      EXPECT_EQ(r.err, c.err.empty()
                           ? ""
                           : (c.importing ? "songimport: " : "songexport: ") +
                                 c.err + "\n");
      std::set<std::string> names = {"SONG1.DAT", "out.abc"};
      if (c.importing) {
        EXPECT_TRUE(read_file(dir.file("SONG1.DAT")) ==
                    (c.replaced ? kImported : kOld));
        if (c.backup) {
          names.insert("SONG1.DAT~");
          EXPECT_TRUE(read_file(dir.file("SONG1.DAT~")) == kOld);
        }
      } else {
        EXPECT_TRUE(read_file(dir.file("out.abc")) ==
                    (c.replaced ? exported : "old"));
      }
      EXPECT_EQ(names_in(dir.path()), names);
    }
    // The calls counted are all there are.
    for (const bool importing : {false, true}) {
      for (const char* call : {"fsync", "rename"}) {
        SCOPED_TRACE(std::string(call) + (importing ? " in songimport" : ""));
        TempDir dir;
        write_file(dir.file("SONG1.DAT"), kOld);
        write_file(dir.file("out.abc"), "old");
        ::unlink(mark.c_str());
        const int past = importing || std::string(call) == "fsync" ? 3 : 2;
        std::vector<std::string> env = {
            "LD_PRELOAD=" + kFailingCalls, std::string("FAIL_CALL=") + call,
            "FAIL_AT=" + std::to_string(past), "FAIL_MARK=" + mark};
        if (named) env.push_back("NO_TMPFILE=1");
        const RunResult r = importing ? import_into(dir, "SONG1.DAT", env)
                                      : export_to(dir, "out.abc", env);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_FALSE(read_file(mark));
      }
    }
  }
}

// A temporary file whose name cannot be removed after a failure is named
// in the message, and the next run replaces the file all the same. Once
// such a file was left unnamed in the message, and songedit's text file
// too.
TEST(FileReplacementProgram, TemporaryFileLeftIsNamedAndTheNextRunGoesOn) {
  const std::string io = std::strerror(EIO);
  const struct {
    const char* what;
    bool importing;
    const char* calls;
    bool backup_is_folder;  // SONG1.DAT~ is a folder: the backup fails
    std::string err;        // before the name left
    std::string left;       // how the name left begins
  } cases[] = {
      {"the new song file", true, "close,unlink", false,
       "cannot replace SONG1.DAT: " + io, ".SONG1.DAT."},
      {"the link kept as the backup", true, "unlink", true,
       "cannot keep SONG1.DAT as SONG1.DAT~: Is a directory", ".SONG1.DAT~."},
      {"the export", false, "close,unlink", false,
       "cannot write out.abc: " + io, ".songexport."},
  };
  for (const bool named : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named" : ", unnamed"));
      TempDir dir;
      write_file(dir.file("SONG1.DAT"), kOld);
      write_file(dir.file("out.abc"), "old");
      std::set<std::string> names = {"SONG1.DAT", "out.abc"};
      if (c.backup_is_folder) {
        ASSERT_EQ(::mkdir(dir.file("SONG1.DAT~").c_str(), 0755), 0);
      }
      std::vector<std::string> env = {
          "LD_PRELOAD=" + kFailingCalls, std::string("FAIL_CALL=") + c.calls,
          "FAIL_AT=1", "FAIL_ERRNO=" + std::to_string(EIO)};
      if (named) env.push_back("NO_TMPFILE=1");
      const RunResult r = c.importing ? import_into(dir, "SONG1.DAT", env)
                                      : export_to(dir, "out.abc", env);
      EXPECT_EQ(r.exit_status, 3);
      const std::string told = (c.importing ? "songimport: " : "songexport: ") +
                               c.err + "; a temporary file was left: ";
      ASSERT_EQ(r.err.substr(0, told.size()), told) << r.err;
      const std::string left =
          r.err.substr(told.size(), r.err.size() - told.size() - 1);
      EXPECT_EQ(left.substr(0, c.left.size()), c.left);
      EXPECT_TRUE(read_file(dir.file(left))) << left;
      if (c.importing) {
        EXPECT_TRUE(read_file(dir.file("SONG1.DAT")) == kOld);
        if (!c.backup_is_folder) names.insert("SONG1.DAT~");
      } else {
        EXPECT_TRUE(read_file(dir.file("out.abc")) == "old");
      }
      if (c.backup_is_folder) {
        ASSERT_EQ(::rmdir(dir.file("SONG1.DAT~").c_str()), 0);
      }
      names.insert(left);
      EXPECT_EQ(names_in(dir.path()), names);

      // The next run, with nothing failing, leaves the file left alone.
      const std::vector<std::string> again =
          named ? std::vector<std::string>{"NO_TMPFILE=1"}
                : std::vector<std::string>{};
      const RunResult next = c.importing ? import_into(dir, "SONG1.DAT", again)
                                         : export_to(dir, "out.abc", again);
      EXPECT_EQ(next.exit_status, 0) << next.err;
      EXPECT_EQ(next.err, "");
      if (c.importing) {
        EXPECT_TRUE(read_file(dir.file("SONG1.DAT")) == kImported);
        EXPECT_TRUE(read_file(dir.file("SONG1.DAT~")) == kOld);
        names.insert("SONG1.DAT~");
      } else {
        EXPECT_FALSE(read_file(dir.file("out.abc")) == "old");
      }
      EXPECT_EQ(names_in(dir.path()), names);
    }
  }
}

// After a replacement that failed once SONG1.DAT~ was made, that backup is
// a second link to SONG1.DAT, and renaming a new link over it does nothing:
// the next replacement once left its temporary link behind for good.
TEST(FileReplacementProgram, ReplacementAfterAFailedOneLeavesNoLinkBehind) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    TempDir dir;
    write_file(dir.file("SONG1.DAT"), kOld);
    std::vector<std::string> env = {"LD_PRELOAD=" + kFailingCalls,
                                    "FAIL_CALL=close", "FAIL_AT=1"};
    if (named) env.push_back("NO_TMPFILE=1");
    ASSERT_EQ(import_into(dir, "SONG1.DAT", env).exit_status, 3);
    ASSERT_EQ(stat_of(dir.file("SONG1.DAT")).st_ino,
              stat_of(dir.file("SONG1.DAT~")).st_ino);
    env.erase(env.begin(), env.begin() + 3);
    const RunResult r = import_into(dir, "SONG1.DAT", env);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file("SONG1.DAT")) == kImported);
    EXPECT_TRUE(read_file(dir.file("SONG1.DAT~")) == kOld);
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"SONG1.DAT", "SONG1.DAT~"}));
  }
}

}  // namespace
}  // namespace songentry
