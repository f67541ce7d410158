#include "programs/songlist/songlist_cli.h"

#include <string_view>

#include "base/messages.h"
#include "songfile/song_record.h"

namespace songentry {

namespace {

const char kListUsage[] =
    "Usage: songlist [--count | --csv] [FILE]\n"
    "       songlist -h | --help | --version\n"
    "\n"
    "Lists the notes of a song file written by songentry, one per line: the\n"
    "letter, a blank and the delay. FILE is SONG1.DAT in the current\n"
    "directory unless named, and standard input when it is -. The file is\n"
    "only read, never changed.\n"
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

const std::string& list_usage() {
  static const std::string usage = kListUsage;
  return usage;
}

}  // namespace

const ProgramTexts kListProgram = {"songlist", list_usage};

Command parse_list_command_line(int argc, const char* const* argv,
                                ListOptions* options, std::string* err) {
  const Command asked = find_help_or_version(argc, argv);
  if (asked != Command::kRun) return asked;
  bool format_given = false;
  std::optional<std::string> path;
  const bool read = read_arguments(
      argc, argv, "songlist", "songlist lists one song file", &path,
      [&](std::string_view arg, int* /*i*/, std::string* why) {
        ListFormat format;
        if (arg == "--count") {
          format = ListFormat::kCount;
        } else if (arg == "--csv") {
          format = ListFormat::kCsv;
        } else {
          *why = "unknown option '" + escape_bytes(arg) +
                 "' (see 'songlist --help')";
          return false;
        }
        if (format_given && format != options->format) {
          *why = "--count and --csv cannot be used together";
          return false;
        }
        format_given = true;
        options->format = format;
        return true;
      },
      err);
  options->path = path.value_or(kSongFileName);
  return read ? Command::kRun : Command::kUsageError;
}

}  // namespace songentry
