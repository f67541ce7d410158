#include "songlist_cli.h"

#include <string_view>

#include "messages.h"
#include "song_record.h"

namespace songentry {

namespace {

const char kListUsage[] =
    "Usage: songlist [--count | --csv] [FILE]\n"
    "       songlist --help | --version\n"
    "\n"
    "Lists the notes of a song file written by songentry, one per line: the\n"
    "letter, a blank and the delay. FILE is SONG1.DAT in the current\n"
    "directory unless named. The file is only read, never changed.\n"
    "\n"
    "  --count  print only the number of notes\n"
    "  --csv    print a \"letter,delay\" header and one CSV row per note\n"
    "\n"
    "A letter that is not printable ASCII is shown as \\xHH and a backslash\n"
    "as \\\\; a delay in the shortest form that reads back to the same value.\n"
    "\n"
    "Exit status:\n"
    "  0  every note was listed\n"
    "  1  the file is damaged (a torn last record, or a blank letter): the\n"
    "     notes before the damage were listed; or standard output could not\n"
    "     be written (a closed pipe ends songlist by SIGPIPE instead)\n"
    "  2  bad command-line arguments\n"
    "  3  the song file could not be opened or read\n";

// The string is made on the first call and lives until the program ends, so the reference stays
// valid.
const std::string& list_usage() {
  static const std::string usage = kListUsage;
  return usage;
}

}  // namespace

const ProgramTexts kListProgram = {"songlist", list_usage};

Command parse_list_command_line(int argc, const char* const* argv,
                                ListOptions* options, std::string* err) {
  bool format_given = false;
  bool path_given = false;
  bool options_ended = false;
  options->path = kSongFileName;
  const Command asked = find_help_or_version(argc, argv);
  if (asked != Command::kRun) return asked;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_ended = true;
        continue;
      }
      ListFormat format;
      if (arg == "--count") {
        format = ListFormat::kCount;
      } else if (arg == "--csv") {
        format = ListFormat::kCsv;
      } else {
        *err = "unknown option '" + escape_bytes(arg) +
               "' (see 'songlist --help')";
        return Command::kUsageError;
      }
      if (format_given && format != options->format) {
        *err = "--count and --csv cannot be used together";
        return Command::kUsageError;
      }
      format_given = true;
      options->format = format;
      continue;
    }
    if (path_given) {
      *err = "unexpected argument '" + escape_bytes(arg) +
             "'; songlist lists one song file (see 'songlist --help')";
      return Command::kUsageError;
    }
    path_given = true;
    options->path = arg;
  }
  return Command::kRun;
}

}  // namespace songentry
