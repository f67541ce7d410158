#include "programs/songentry/songentry_cli.h"

#include <string_view>

#include "base/messages.h"

namespace songentry {

namespace {

const char kEntryUsage[] =
    "Usage: songentry [-h | --help | --version]\n"
    "\n"
    "Writes down a tune one note at a time. For each note it asks for a\n"
    "letter and a delay and appends the note to the song file SONG1.DAT in\n"
    "the current directory, creating it if needed; it asks for another note\n"
    "for as long as the answer is y. Input is read as items, not lines:\n"
    "\"C 0.5 y D 2 n\" on one line enters two notes.\n"
    "\n"
    "Exit status:\n"
    "  0  the dialogue ended (an answer other than y, or end of input where\n"
    "     a letter or an answer was expected)\n"
    "  1  input ended inside a note, a delay was not a number (at a\n"
    "     terminal it is asked again), or the console could not be read or\n"
    "     written; earlier notes are stored\n"
    "  2  bad command-line arguments\n"
    "  3  the song file could not be opened or written, is not a regular\n"
    "     file, or is damaged\n"
    "A stop signal (Ctrl-C) ends the run as that signal does, never inside\n"
    "a write to the song file.\n";

const std::string& entry_usage() {
  static const std::string usage = kEntryUsage;
  return usage;
}

}  // namespace

const ProgramTexts kEntryProgram = {"songentry", entry_usage};

Command parse_entry_command_line(int argc, const char* const* argv,
                                 std::string* err) {
  const Command asked = find_help_or_version(argc, argv);
  if (asked != Command::kRun) return asked;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    if (!options_ended && std::string_view(argv[i]) == "--") {
      options_ended = true;
      continue;
    }
    *err = "unexpected argument '" + escape_bytes(argv[i]) +
           "'; songentry takes no arguments (see 'songentry --help')";
    return Command::kUsageError;
  }
  return Command::kRun;
}

}  // namespace songentry
