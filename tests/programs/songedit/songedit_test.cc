// songedit with scripted editors: what the editor is given, what each kind
// of edit leaves in the song file and its backup, editors that fail, text
// that is not notes, notes appended while the editor runs, damaged files,
// a file system without locks, and the question asked at a terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/note.h"
#include "songfile/song_record.h"
#include "support/bits.h"
#include "support/failing_calls.h"
#include "support/fake_system.h"
#include "support/no_locks.h"
#include "support/run_program.h"

namespace songentry {
namespace {

const std::string kSongedit = SONGEDIT_BINARY;
const std::string kSongentry = SONGENTRY_BINARY;
const std::string kSonglist = SONGLIST_BINARY;

// A folder for the song file, and one for songedit's temporary text.
struct EditDir {
  EditDir() { ::mkdir(temp().c_str(), 0700); }
  std::string song() const { return dir.file("SONG1.DAT"); }
  std::string temp() const { return dir.file("tmp"); }
  // The one text file kept in the temporary folder, or "".
  std::string kept_text() const {
    const std::set<std::string> names = names_in(temp());
    return names.size() == 1 ? temp() + "/" + *names.begin() : "";
  }
  TempDir dir;
};

// The run of songedit, through /usr/bin/env, with `editor` as $EDITOR
// ($VISUAL unset).
RunOptions songedit_options(const EditDir& dir, const std::string& editor,
                            std::vector<std::string> args = {},
                            std::vector<std::string> environment = {}) {
  RunOptions options = options_in(
      dir.dir, {"VISUAL=", "EDITOR=" + editor, "TMPDIR=" + dir.temp()});
  options.args.insert(options.args.end(), environment.begin(),
                      environment.end());
  options.args.push_back(kSongedit);
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

// Runs songedit with `editor` as $EDITOR ($VISUAL unset).
RunResult songedit(const EditDir& dir, const std::string& editor,
                   std::vector<std::string> args = {},
                   std::vector<std::string> environment = {}) {
  return run_program(
      "/usr/bin/env",
      songedit_options(dir, editor, std::move(args), std::move(environment)));
}

const std::string kTune = stored_records(
    {{'C', 0.5f}, {'\x07', 1}, {'\\', 2}, {'D', 2}, {'E', -0.0f}});

// The editor gets songlist's text; each edit leaves the notes it made,
// with the old file kept as SONG1.DAT~ and the file's mode kept.
TEST(Songedit, EditsBecomeTheSongFile) {
  struct Case {
    const char* editor;
    std::string after;
  } cases[] = {
      {"sed -i 3d",
       stored_records({{'C', 0.5f}, {'\x07', 1}, {'D', 2}, {'E', -0.0f}})},
      {"sed -i 's/^D 2$/D 2.5/'",
       stored_records(
           {{'C', 0.5f}, {'\x07', 1}, {'\\', 2}, {'D', 2.5f}, {'E', -0.0f}})},
      {"sed -i '1i X 7'", stored_records({{'X', 7},
                                          {'C', 0.5f},
                                          {'\x07', 1},
                                          {'\\', 2},
                                          {'D', 2},
                                          {'E', -0.0f}})},
      {"printf '\\n\\\\x0E\\t1e-45  \\n' >>",
       kTune + stored_records({{'\x0E', 1e-45f}})},
      {"sed -i d", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    EditDir dir;
    write_file(dir.song(), kTune);
    ::chmod(dir.song().c_str(), 0604);
    const ino_t inode = stat_of(dir.song()).st_ino;
    RunResult r = songedit(dir, c.editor);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(hex_bytes(read_file(dir.song()).value_or("")),
              hex_bytes(c.after));
    EXPECT_EQ(stat_of(dir.song()).st_mode & 07777, 0604u);
    EXPECT_NE(stat_of(dir.song()).st_ino, inode);
    EXPECT_TRUE(read_file(dir.song() + "~") == kTune);
    EXPECT_EQ(names_in(dir.temp()), std::set<std::string>{});
  }
}

TEST(Songedit, EditorIsGivenSonglistsTextAndVisualComesFirst) {
  EditDir dir;
  write_file(dir.song(), kTune);
  RunResult r =
      songedit(dir, "sed -i 1d", {}, {"VISUAL=cp \"$1\" seen.txt; sed -i 2d"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  RunOptions options;
  options.args = {dir.song() + "~"};
  EXPECT_EQ(read_file(dir.dir.file("seen.txt")).value_or(""),
            run_program(kSonglist, options).out);
  EXPECT_EQ(read_file(dir.dir.file("seen.txt")).value_or(""),
            "C 0.5\n\\x07 1\n\\\\ 2\nD 2\nE -0\n");
  EXPECT_TRUE(read_file(dir.song()) ==
              stored_records({{'C', 0.5f}, {'\\', 2}, {'D', 2}, {'E', -0.0f}}));
}

// SIGINT and SIGQUIT are the editor's to handle (Ctrl-C and Ctrl-\ at the
// terminal): sent to songedit while the editor runs, they do not end it,
// and it waits on and saves.
TEST(Songedit, InterruptMeantForTheEditorDoesNotEndTheEdit) {
  EditDir dir;
  write_file(dir.song(), kTune);
  RunResult r = songedit(dir, "kill -INT $PPID; kill -QUIT $PPID; sed -i 1d");
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(read_file(dir.song()) == kTune.substr(5));
}

// Text left as it was changes nothing: the same bytes in the same file.
TEST(Songedit, UnchangedTextLeavesTheFileAsItWas) {
  EditDir dir;
  write_file(dir.song(), kTune);
  const ino_t inode = stat_of(dir.song()).st_ino;
  RunResult r = songedit(dir, "true");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "songedit: no change made to SONG1.DAT\n");
  EXPECT_TRUE(read_file(dir.song()) == kTune);
  EXPECT_EQ(stat_of(dir.song()).st_ino, inode);
  EXPECT_EQ(names_in(dir.dir.path()),
            (std::set<std::string>{"SONG1.DAT", "tmp"}));
  EXPECT_EQ(names_in(dir.temp()), std::set<std::string>{});
}

// Text that spells the same notes otherwise (a delay as 0.50, more blanks,
// blank lines) changes nothing either: the song file and its backup of the
// version before keep their bytes and their inodes.
TEST(Songedit, SameNotesSpelledOtherwiseLeaveFileAndBackupAsTheyWere) {
  for (const char* editor : {"sed -i 's/^C 0.5$/C 0.50/'", "sed -i 's/ /  \t/'",
                             "printf '\n\n' >>", "sed -i 's/^D 2$/D 2e0/'"}) {
    SCOPED_TRACE(editor);
    EditDir dir;
    write_file(dir.song(), kTune);
    const std::string before = stored_records({{'B', 4}});
    write_file(dir.song() + "~", before);
    const ino_t inode = stat_of(dir.song()).st_ino;
    const ino_t backup_inode = stat_of(dir.song() + "~").st_ino;
    RunResult r = songedit(dir, editor);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err,
              "songedit: no change made to SONG1.DAT: the edited text has the "
              "same notes\n");
    EXPECT_TRUE(read_file(dir.song()) == kTune);
    EXPECT_EQ(stat_of(dir.song()).st_ino, inode);
    EXPECT_TRUE(read_file(dir.song() + "~") == before);
    EXPECT_EQ(stat_of(dir.song() + "~").st_ino, backup_inode);
    EXPECT_EQ(names_in(dir.temp()), std::set<std::string>{});
  }
}

// A song file that does not exist is made only if the text is given notes:
// a new tune written from nothing, with no backup.
TEST(Songedit, MissingFileIsMadeOnlyWithNotes) {
  struct Case {
    const char* editor;
    std::optional<std::string> song;
    const char* err;
  } cases[] = {
      {"true", std::nullopt,
       "songedit: NEW.DAT does not exist and no notes were written; nothing "
       "made\n"},
      {"printf '\n \n' >>", std::nullopt,
       "songedit: NEW.DAT does not exist and no notes were written; nothing "
       "made\n"},
      {"printf 'A 1\nB 0.5\n' >", stored_records({{'A', 1}, {'B', 0.5f}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    EditDir dir;
    RunResult r = songedit(dir, c.editor, {"NEW.DAT"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(read_file(dir.dir.file("NEW.DAT")) == c.song);
    const std::set<std::string> names =
        c.song ? std::set<std::string>{"NEW.DAT", "tmp"}
               : std::set<std::string>{"tmp"};
    EXPECT_EQ(names_in(dir.dir.path()), names);
    EXPECT_EQ(names_in(dir.temp()), std::set<std::string>{});
  }
}

// Whether the process `pid` has ended: gone, or a zombie that its new
// parent has not yet reaped. Waits a while for it.
bool ended_soon(pid_t pid) {
  for (int tries = 0; tries < 500; ++tries) {
    const std::optional<std::string> stat =
        read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat.has_value()) return true;
    const size_t paren = stat->rfind(')');
    if (paren != std::string::npos && stat->substr(paren, 3) == ") Z") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stop signal sent to songedit while the editor runs is passed on to the
// editor and every process it started, and songedit waits for them: no
// editor is left changing a text that nobody reads. The text is kept and
// named, the song file unchanged, and songedit ends as the signal ends it.
TEST(Songedit, StopSignalWhileTheEditorRunsReachesTheEditor) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EditDir dir;
    write_file(dir.song(), kTune);
    const ino_t inode = stat_of(dir.song()).st_ino;
    const std::string pid_file = dir.dir.file("editor.pid");
    RunOptions options =
        songedit_options(dir, "echo 'X 1' >\"$1\"; sleep 30 & echo $! >'" +
                                  pid_file + ".tmp'; mv '" + pid_file +
                                  ".tmp' '" + pid_file + "'; wait; :");
    RunningProgram run("/usr/bin/env", options);
    std::optional<std::string> editor_pid;
    for (int tries = 0; tries < 1000 && !editor_pid; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      editor_pid = read_file(pid_file);
    }
    ASSERT_TRUE(editor_pid.has_value());
    run.kill(sig);
    RunResult r = run.finish();
    EXPECT_EQ(r.signal, sig);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(ended_soon(std::stoi(*editor_pid)));
    const std::string text = dir.kept_text();
    ASSERT_NE(text, "");
    EXPECT_EQ(r.err,
              "songedit: SONG1.DAT is unchanged; the edited text is "
              "kept in " +
                  text + "\n");
    EXPECT_EQ(read_file(text), "X 1\n");
    EXPECT_TRUE(read_file(dir.song()) == kTune);
    EXPECT_EQ(stat_of(dir.song()).st_ino, inode);
  }
}

// An editor that fails, or text that is not notes, changes nothing; edited
// text is kept, and named.
TEST(Songedit, FailedEditsChangeNothing) {
  struct Case {
    const char* editor;
    bool text_kept;
    std::string err;  // with TEXT for the kept file's name
  } cases[] = {
      {"false", false,
       "songedit: the editor (false) exited with status 1; SONG1.DAT is "
       "unchanged\n"},
      {"kill -9 $$; :", false,
       "songedit: the editor (kill -9 $$; :) was killed by signal 9; "
       "SONG1.DAT is unchanged\n"},
      {"sed -i 1d \"$1\"; exit 3; :", true,
       "songedit: the editor (sed -i 1d \\\"$1\\\"; exit 3; :) exited with "
       "status 3; SONG1.DAT is unchanged; the edited text is kept in TEXT\n"},
      {"sed -i '4s/.*/D 2 oops/'", true,
       "songedit: TEXT:4: found \"oops\" after the delay, expected the end "
       "of the line\n"
       "songedit: SONG1.DAT is unchanged; the edited text is kept in TEXT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    EditDir dir;
    write_file(dir.song(), kTune);
    const ino_t inode = stat_of(dir.song()).st_ino;
    RunResult r = songedit(dir, c.editor);
    EXPECT_EQ(r.exit_status, 1);
    const std::string text = dir.kept_text();
    std::string err = c.err;
    for (size_t at; (at = err.find("TEXT")) != std::string::npos;) {
      err.replace(at, 4, text);
    }
    EXPECT_EQ(r.err, err);
    EXPECT_TRUE(read_file(dir.song()) == kTune);
    EXPECT_EQ(stat_of(dir.song()).st_ino, inode);
    EXPECT_EQ(names_in(dir.dir.path()),
              (std::set<std::string>{"SONG1.DAT", "tmp"}));
    EXPECT_EQ(!text.empty(), c.text_kept);
    if (c.text_kept) {
      EXPECT_EQ(stat_of(text).st_mode & 0777, 0600u);
      EXPECT_NE(read_file(text).value_or("").find("\\\\ 2\n"),
                std::string::npos);
    }
  }
}

// Notes that songentry appends while the editor runs are kept after the
// edited ones, and said so.
TEST(Songedit, NotesAppendedMeanwhileAreKeptAfterTheEdit) {
  EditDir dir;
  write_file(dir.song(), kTune);
  const std::string editor = "printf 'Y 1 y Z 2 n' | '" + kSongentry +
                             "' >/dev/null && sed -i '1d;2s/.*/Q 3/'";
  RunResult r = songedit(dir, editor);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err,
            "songedit: kept 2 notes added to SONG1.DAT while it was edited, "
            "after the edited notes\n");
  EXPECT_EQ(
      hex_bytes(read_file(dir.song()).value_or("")),
      hex_bytes(stored_records(
          {{'Q', 3}, {'\\', 2}, {'D', 2}, {'E', -0.0f}, {'Y', 1}, {'Z', 2}})));
  EXPECT_TRUE(read_file(dir.song() + "~") ==
              kTune + stored_records({{'Y', 1}, {'Z', 2}}));
}

// A file replaced while the editor ran is not replaced again: the edit
// cannot tell which of its notes to keep. The text stays for another try.
TEST(Songedit, FileReplacedMeanwhileIsLeftAsItIs) {
  EditDir dir;
  write_file(dir.song(), kTune);
  const std::string editor = "echo 'X 1' | '" + std::string(SONGIMPORT_BINARY) +
                             "' --replace && sed -i 1d";
  RunResult r = songedit(dir, editor);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "songedit: SONG1.DAT was changed by another program while "
            "it was edited, not only by notes added at its end; "
            "SONG1.DAT is unchanged; the edited text is kept in " +
                dir.kept_text() + "\n");
  EXPECT_TRUE(read_file(dir.song()) == stored_records({{'X', 1}}));
  EXPECT_TRUE(read_file(dir.song() + "~") == kTune);
}

// A damaged file is refused before the editor starts, as songentry
// refuses it; a torn tail is cut off first, as songentry cuts it.
TEST(Songedit, DamagedFileRefusedTornTailRepaired) {
  EditDir dir;
  const std::string damaged = stored_records({{'C', 1}}) +
                              std::string(" \0\0\0\0", 5) +
                              stored_records({{'D', 2}});
  write_file(dir.song(), damaged);
  RunResult r = songedit(dir, "touch ran; :");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err.rfind("songedit: cannot edit SONG1.DAT: byte offset 5: a "
                        "blank byte (0x20) where a note's letter should be",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(read_file(dir.dir.file("ran")).has_value());
  EXPECT_TRUE(read_file(dir.song()) == damaged);

  write_file(dir.song(), stored_records({{'C', 1}}) + "D\x01\x02");
  r = songedit(dir, "sed -i '1s/1/4/'");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "songedit: SONG1.DAT: byte offset 5: removed a torn record of 3 "
            "bytes at the end of the file, left by a run stopped while "
            "writing\n");
  EXPECT_TRUE(read_file(dir.song()) == stored_records({{'C', 4}}));
  EXPECT_TRUE(read_file(dir.song() + "~") == stored_records({{'C', 1}}));
}

// Without locks, songedit refuses before the editor starts, unless forced.
TEST(Songedit, NoLocksRefusedUnlessForced) {
  EditDir dir;
  write_file(dir.song(), kTune);
  const std::vector<std::string> no_locks = no_locks_environment();
  RunResult r = songedit(dir, "touch ran; sed -i 1d", {}, no_locks);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "songedit: cannot lock SONG1.DAT (No locks available), so a note "
            "another run adds while it is replaced would be lost; --force "
            "replaces it all the same\n");
  EXPECT_FALSE(read_file(dir.dir.file("ran")).has_value());
  EXPECT_TRUE(read_file(dir.song()) == kTune);

  r = songedit(dir, "sed -i 1d", {"--force"}, no_locks);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(read_file(dir.song()) == kTune.substr(5));
}

// Sets an environment variable for the programs started meanwhile.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_.has_value()) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// At a terminal, text that is not notes is offered for another edit: y
// opens the editor again on the text as it was left, anything else ends.
TEST(Songedit, AtATerminalTheTextCanBeEditedAgain) {
  for (const char* answer : {"y\n", "n\n"}) {
    SCOPED_TRACE(answer);
    EditDir dir;
    write_file(dir.song(), kTune);
    // The first edit breaks line 1; the second mends it, if it comes.
    ScopedEnv editor("EDITOR",
                     "f() { if [ -e once ]; then sed -i '1s/.*/Q 9/' \"$1\"; "
                     "else touch once; sed -i '1s/.*/oops/' \"$1\"; fi; }; f");
    ScopedEnv visual("VISUAL", "");
    ScopedEnv tmpdir("TMPDIR", dir.temp());
    TerminalProgram program(kSongedit, dir.dir.path(),
                            std::chrono::seconds(20));
    const std::string question = "songedit: edit again (y/n)? ";
    ASSERT_TRUE(program.wait_for_screen([&](std::string_view screen) {
      return screen.find(question) != std::string_view::npos;
    })) << program.screen();
    program.type(answer);
    RunResult r = program.finish();
    if (*answer == 'y') {
      EXPECT_EQ(r.exit_status, 0) << r.out;
      EXPECT_TRUE(read_file(dir.song()) ==
                  stored_records({{'Q', 9}}) + kTune.substr(5));
      EXPECT_EQ(names_in(dir.temp()), std::set<std::string>{});
    } else {
      EXPECT_EQ(r.exit_status, 1) << r.out;
      EXPECT_TRUE(read_file(dir.song()) == kTune);
      EXPECT_NE(r.out.find("the edited text is kept in " + dir.kept_text()),
                std::string::npos)
          << r.out;
    }
  }
}

// The end of input (Ctrl-D) or Ctrl-C at the question ends the question's
// line before the last message, which names the kept text; Ctrl-C then
// ends songedit as SIGINT does.
TEST(Songedit, AtATerminalNoAnswerEndsTheLineAndKeepsTheText) {
  const struct {
    const char* keys;
    int signal;
  } cases[] = {
      {"\x04", 0},
      {"n\x04\x04", 0},
      {"\x03", SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex_bytes(c.keys));
    EditDir dir;
    write_file(dir.song(), kTune);
    ScopedEnv editor("EDITOR", "sed -i '1s/.*/oops/'");
    ScopedEnv visual("VISUAL", "");
    ScopedEnv tmpdir("TMPDIR", dir.temp());
    TerminalProgram program(kSongedit, dir.dir.path(),
                            std::chrono::seconds(20));
    const std::string question = "songedit: edit again (y/n)? ";
    ASSERT_TRUE(program.wait_for_screen([&](std::string_view screen) {
      return screen.find(question) != std::string_view::npos;
    })) << program.screen();
    program.type(c.keys);
    RunResult r = program.finish();
    EXPECT_EQ(r.signal, c.signal);
    if (c.signal == 0) {
      EXPECT_EQ(r.exit_status, 1);
    }
    const std::string text = dir.kept_text();
    ASSERT_NE(text, "");
    EXPECT_EQ(r.out.substr(r.out.find(question)),
              question +
                  "\nsongedit: SONG1.DAT is unchanged; the edited text "
                  "is kept in " +
                  text + "\n");
    EXPECT_EQ(read_file(text).value_or("").substr(0, 5), "oops\n");
    EXPECT_TRUE(read_file(dir.song()) == kTune);
  }
}

// A songentry run that stays open while songedit saves again and again:
// each note it stores lands in the file the path names at that moment, so
// after every save, the edited note comes first and every note of the run
// follows, whole and in order; songlist finds the file sound.
TEST(Songedit, ARunOpenAcrossManySavesLosesNoNote) {
  EditDir dir;
  write_file(dir.song(), stored_records({{'A', 1}}));
  RunOptions options = options_in(dir.dir);
  options.hold_input_open = true;
  options.timeout = std::chrono::seconds(60);
  RunningProgram run(kSongentry, options);
  std::string expected_run;
  for (int note = 0; note < 40; ++note) {
    const float delay = static_cast<float>(note + 2);
    run.feed("N " + std::to_string(note + 2) + " y\n");
    append_record(Note{'N', delay}, &expected_run);
    // The note is stored before the run waits for the next one.
    const std::string prompts_so_far = [&] {
      std::string prompts = "\nEnter letter: ";
      for (int i = 0; i <= note; ++i) {
        prompts +=
            "\nEnter delay: \nEnter another note (y/n)? \nEnter letter: ";
      }
      return prompts;
    }();
    ASSERT_TRUE(run.wait_for_output(
        [&](std::string_view out) { return out == prompts_so_far; }));
    if (note % 4 == 3) {
      RunResult edit =
          songedit(dir, "sed -i '1s/.*/Z " + std::to_string(note) + "/'");
      ASSERT_EQ(edit.exit_status, 0) << edit.err;
    }
  }
  run.feed("N 42 n");
  append_record(Note{'N', 42}, &expected_run);
  RunResult r = run.finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(hex_bytes(read_file(dir.song()).value_or("")),
            hex_bytes(stored_records({{'Z', 39}}) + expected_run));
  RunResult listed = run_in(dir.dir, kSonglist);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
}

// An editor that leaves something other than a regular file in place of
// its text (a FIFO, which would hang a reader, a link to a device, a
// directory) is refused with the text's path, and the song is unchanged.
TEST(Songedit, TextLeftAsAnotherKindOfFileIsRefused) {
  const struct {
    const char* editor;
    std::string kind;
  } cases[] = {
      {"rm -f \"$1\"; mkfifo", "a FIFO"},
      {"rm -f \"$1\"; ln -s /dev/zero", "a character device"},
      {"rm -f \"$1\"; mkdir", "a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editor);
    EditDir dir;
    write_file(dir.song(), kTune);
    RunResult r = songedit(dir, c.editor);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 3);
    const std::string text = dir.temp() + "/" + *names_in(dir.temp()).begin();
    EXPECT_EQ(r.err, "songedit: cannot read " + text + ": it is " + c.kind +
                         ", and the edited text must be a regular file\n");
    EXPECT_EQ(read_file(dir.song()), kTune);
  }
}

// With neither $VISUAL nor $EDITOR, the system's editor is run:
// sensible-editor, else editor, where PATH has one; vi otherwise. Each
// fake editor says its name in the text, which becomes the song.
TEST(Songedit, WithoutVisualOrEditorTheSystemsEditorIsRun) {
  struct Case {
    std::vector<std::string> in_path;  // the fake editors in PATH
    char letter;                       // the one that runs
  } cases[] = {
      {{"sensible-editor", "editor", "vi"}, 'S'},
      {{"editor", "vi"}, 'E'},
      {{"vi"}, 'V'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    EditDir dir;
    write_file(dir.song(), kTune);
    const std::string bin = dir.dir.file("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    for (const std::string& name : c.in_path) {
      const std::string editor = bin + "/" + name;
      write_file(editor,
                 "#!/bin/sh\necho '" +
                     std::string(1, static_cast<char>(std::toupper(name[0]))) +
                     " 1' > \"$1\"\n");
      ASSERT_EQ(::chmod(editor.c_str(), 0755), 0);
    }
    // Only the fake editors' folder in PATH: /usr/bin has real ones.
    RunResult r = songedit(dir, "", {}, {"PATH=" + bin});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(dir.song()), stored_records({{c.letter, 1}}));
  }
}

// A text file that cannot be removed once songedit is done with it is
// named, whatever the run's end; it was once left unsaid.
TEST(Songedit, TextFileThatCannotBeRemovedIsNamed) {
  const struct {
    const char* editor;
    int status;
    std::string err_before;  // what is told before the name left
    std::string err_after;
    std::string song;
  } cases[] = {
      {"true", 0, "songedit: no change made to SONG1.DAT\n", "", kTune},
      {"false", 1, "",
       "songedit: the editor (false) exited with status 1; SONG1.DAT is "
       "unchanged\n",
       kTune},
      {"sed -i 3d", 0, "", "",
       stored_records({{'C', 0.5f}, {'\x07', 1}, {'D', 2}, {'E', -0.0f}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editor);
    EditDir dir;
    write_file(dir.song(), kTune);
    // The editor's own calls are counted apart, in its own process.
    const RunResult r =
        songedit(dir, c.editor, {}, failing_calls_environment("unlink", 1));
    EXPECT_EQ(r.exit_status, c.status);
    const std::string left = dir.kept_text();
    ASSERT_NE(left, "");
    EXPECT_EQ(r.err, c.err_before + "songedit: the text file was left: " +
                         left + "\n" + c.err_after);
    EXPECT_EQ(hex_bytes(read_file(dir.song()).value_or("")), hex_bytes(c.song));
  }
}

// songedit --header edits SONG1.DAT.tune with the header's checks, the
// notes left as they are.
TEST(Songedit, HeaderIsEditedWithItsChecks) {
  const std::string header = "title Reel\nkey G\n";
  struct Case {
    const char* editor;
    bool had_header;
    int status;
    std::optional<std::string> after;  // the header after the run
    const char* err;  // the start of standard error, the text's name cut
  } cases[] = {
      {"sed -i 's/key G/key D/'", true, 0, "title Reel\nkey D\n", ""},
      {"sed -i '$a map X=C#5'", true, 0, header + "map X=C#5\n", ""},
      {"true", true, 0, header, "songedit: no change made to SONG1.DAT.tune\n"},
      {"sed -i '1i key Em'", false, 0, std::nullopt, ""},
      {"true", false, 0, std::nullopt,
       "songedit: SONG1.DAT.tune is not made\n"},
      {"sed -i '$a rate 8000'", true, 1, header,
       ":3: 'rate' is not an option of a tune header"},
      {"sed -i '1s/.*/tempo 0/'", true, 1, header,
       ":1: bad tempo in 'tempo 0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    EditDir dir;
    write_file(dir.song(), kTune);
    if (c.had_header) write_file(dir.song() + ".tune", header);
    const RunResult r = songedit(dir, c.editor, {"--header"});
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_TRUE(read_file(dir.song()) == kTune);
    EXPECT_FALSE(read_file(dir.song() + "~").has_value());
    const std::optional<std::string> after = read_file(dir.song() + ".tune");
    if (c.after) {
      EXPECT_EQ(after, c.after);
    } else if (std::string(c.err).empty()) {
      // Made from the commented lines the editor is first given.
      ASSERT_TRUE(after.has_value());
      EXPECT_EQ(after->substr(0, 7), "key Em\n");
      EXPECT_NE(after->find("\n# "), std::string::npos);
    } else {
      EXPECT_FALSE(after.has_value());
    }
    const bool replaced = c.status == 0 && std::string(c.err).empty();
    EXPECT_EQ(read_file(dir.song() + ".tune~").has_value(),
              replaced && c.had_header);
    if (replaced && c.had_header) {
      EXPECT_EQ(read_file(dir.song() + ".tune~"), header);
    }
    if (c.status == 1) {
      const std::string text = dir.kept_text();
      EXPECT_EQ(r.err.substr(0, 10 + text.size()), "songedit: " + text);
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("SONG1.DAT.tune is unchanged; the edited text is "
                           "kept in " +
                           text),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(names_in(dir.temp()), std::set<std::string>{});
    }
  }
}

// At a terminal, a bad header line is offered for another edit.
TEST(Songedit, AtATerminalTheHeaderCanBeEditedAgain) {
  EditDir dir;
  write_file(dir.song(), kTune);
  write_file(dir.song() + ".tune", "key G\n");
  ScopedEnv editor("EDITOR",
                   "f() { if [ -e once ]; then sed -i '1s/.*/key A/' \"$1\"; "
                   "else touch once; sed -i '1s/.*/key Q/' \"$1\"; fi; }; f");
  ScopedEnv visual("VISUAL", "");
  ScopedEnv tmpdir("TMPDIR", dir.temp());
  TerminalProgram program(kSongedit, dir.dir.path(), std::chrono::seconds(20),
                          {"--header"});
  ASSERT_TRUE(program.wait_for_screen([&](std::string_view screen) {
    return screen.find("songedit: edit again (y/n)? ") !=
           std::string_view::npos;
  })) << program.screen();
  EXPECT_NE(program.screen().find(":1: unknown key in 'key Q'"),
            std::string::npos)
      << program.screen();
  program.type("y\n");
  const RunResult r = program.finish();
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(read_file(dir.song() + ".tune"), "key A\n");
  EXPECT_EQ(read_file(dir.song() + ".tune~"), "key G\n");
}

}  // namespace
}  // namespace songentry

namespace songentry {
namespace {

// A long tune is edited in small memory: the song file is listed into the
// editor's text as it is read, and the edited text read back a line at a
// time into the new song file, so that two million notes take no more
// room than a few, unchanged (EDITOR=true) or changed by sed. The letters
// A and Q swap places in the sed edit.
TEST(Songedit, LongTuneIsEditedInSmallMemory) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory";
  }
  if (::access(kGnuTime, X_OK) != 0) {
    if (std::getenv("SONGENTRY_CI") != nullptr) {
      FAIL() << "missing: " << kGnuTime << " (tools/install-deps.sh)";
    }
    GTEST_SKIP() << "missing: " << kGnuTime << ", which measures the peak";
  }
  EditDir dir;
  {
    // Dropped before the runs: a child process counts the pages it shares
    // with this one until its exec.
    std::string song, swapped;
    for (int i = 0; i < 2'000'000; ++i) {
      const char letter = "AQCDA,\\"[i % 7];
      const float delay = static_cast<float>(i % 1000) / 8;
      append_record({letter, delay}, &song);
      append_record({letter == 'A'   ? 'Q'
                     : letter == 'Q' ? 'A'
                                     : letter,
                     delay},
                    &swapped);
    }
    write_file(dir.dir.file("song.dat"), song);
    write_file(dir.dir.file("swapped.dat"), swapped);
  }
  const struct {
    const char* editor;
    const char* err;
    const char* after;
  } cases[] = {
      {"true", "songedit: no change made to SONG1.DAT\n", "song.dat"},
      {"sed -i -e 's/^A /Q /;t' -e 's/^Q /A /'", "", "swapped.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editor);
    ASSERT_EQ(::link(dir.dir.file("song.dat").c_str(), dir.song().c_str()), 0);
    // env VAR=... /usr/bin/time -f ... songedit
    RunOptions options = songedit_options(dir, c.editor);
    options.args.pop_back();
    options.args.push_back(kGnuTime);
    for (const std::string& arg : under_gnu_time(kSongedit, {})) {
      options.args.push_back(arg);
    }
    RunResult r = run_program("/usr/bin/env", options);
    const long peak = take_gnu_time_peak(&r);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 16 * 1024);
    std::cout << c.editor << ": " << peak << " KiB peak\n";
    EXPECT_TRUE(read_file(dir.song()) == read_file(dir.dir.file(c.after)));
    EXPECT_EQ(names_in(dir.temp()), std::set<std::string>{});
    ::unlink(dir.song().c_str());
    ::unlink((dir.song() + "~").c_str());
  }
}

// A song file rewritten in place while the editor ran (same size, same
// file, another first note) is told from the one listed, though neither is
// held whole, and left as it is; so is one that a full disk keeps from
// being written.
TEST(Songedit, RewriteInPlaceOrFullDiskLeavesTheFile) {
  const std::string rewritten = stored_records({{'X', 0.5f}});
  const struct {
    std::string editor;
    std::vector<std::string> environment;
    int status;
    std::string err;  // then "the edited text is kept in TEXT"
    std::string after;
  } cases[] = {
      {"printf 'X' | dd of=SONG1.DAT conv=notrunc status=none && sed -i 1d",
       {},
       3,
       "songedit: SONG1.DAT was changed by another program while it was "
       "edited, not only by notes added at its end; SONG1.DAT is "
       "unchanged; ",
       rewritten + kTune.substr(rewritten.size())},
      {"sed -i 1d",
       [] {
         std::vector<std::string> env = failing_calls_environment("fsync", 1);
         env.push_back("FAIL_ERRNO=" + std::to_string(ENOSPC));
         return env;
       }(),
       3,
       "songedit: cannot write a new SONG1.DAT beside it: " +
           std::string(std::strerror(ENOSPC)) + "; ",
       kTune},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editor);
    EditDir dir;
    write_file(dir.song(), kTune);
    const RunResult r = songedit(dir, c.editor, {}, c.environment);
    EXPECT_EQ(r.exit_status, c.status);
    const std::string text = dir.kept_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(r.err, c.err + "the edited text is kept in " + text + "\n");
    EXPECT_EQ(hex_bytes(read_file(dir.song()).value_or("")),
              hex_bytes(c.after));
    EXPECT_EQ(names_in(dir.dir.path()),
              (std::set<std::string>{"SONG1.DAT", "tmp"}));
  }
}

}  // namespace
}  // namespace songentry
