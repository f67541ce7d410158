#include "songimport_cli.h"

#include <string_view>

#include "messages.h"
#include "song_record.h"

namespace songentry {

namespace {

const char kImportUsage[] =
    "Usage: songimport [--append | --replace] [--csv] [--force] [-o SONG]\n"
    "                  [--] [INPUT]\n"
    "       songimport --help | --version\n"
    "\n"
    "Builds a song file from text in the form songlist prints: one note a\n"
    "line, the letter, blanks and the delay. INPUT is read, or standard\n"
    "input when it is missing or -. SONG is SONG1.DAT in the current\n"
    "directory unless named. A line that is not a note refuses the whole\n"
    "input: nothing is imported.\n"
    "\n"
    "Without --append or --replace, only a missing or empty song file is\n"
    "written.\n"
    "\n"
    "  --append   add the notes after those of the song file\n"
    "  --replace  replace the song file, keeping the old one as SONG~\n"
    "  --csv      the input is songlist --csv's, header line included\n"
    "  --force    with --replace, replace even a file that cannot be locked\n"
    "  -o SONG    the song file to write\n"
    "\n"
    "Exit status:\n"
    "  0  every note was imported\n"
    "  1  a line of the input is not a note; nothing was imported\n"
    "  2  bad command-line arguments\n"
    "  3  the input could not be read, or the song file could not be\n"
    "     written, is damaged (--append), holds notes already (without\n"
    "     --append or --replace) or cannot be locked (--replace)\n";

const std::string& import_usage() {
  static const std::string usage = kImportUsage;
  return usage;
}

// Applies the option `arg`, which may take the next argument as its value
// (argv[*i + 1], *i then moved past it). On a mistake returns false with
// *err set.
bool apply_option(std::string_view arg, int argc, const char* const* argv,
                  int* i, bool* mode_given, ImportOptions* options,
                  std::string* err) {
  if (arg == "--csv") {
    options->csv = true;
  } else if (arg == "--force") {
    options->force = true;
  } else if (arg == "--append" || arg == "--replace") {
    const ImportMode mode =
        arg == "--append" ? ImportMode::kAppend : ImportMode::kReplace;
    if (*mode_given && mode != options->mode) {
      *err = "--append and --replace cannot be used together";
      return false;
    }
    *mode_given = true;
    options->mode = mode;
  } else if (arg.substr(0, 2) == "-o") {
    if (arg.size() == 2 && *i + 1 >= argc) {
      *err = "-o needs the name of the song file (see 'songimport --help')";
      return false;
    }
    options->song_path = arg.size() > 2 ? arg.substr(2) : argv[++*i];
    if (options->song_path.empty()) {
      *err = "-o needs the name of the song file, not an empty one";
      return false;
    }
  } else {
    *err =
        "unknown option '" + escape_bytes(arg) + "' (see 'songimport --help')";
    return false;
  }
  return true;
}

}  // namespace

const ProgramTexts kImportProgram = {"songimport", import_usage};

Command parse_import_command_line(int argc, const char* const* argv,
                                  ImportOptions* options, std::string* err) {
  static constexpr std::string_view kValueOptions[] = {"-o"};
  const Command asked = find_help_or_version(argc, argv, kValueOptions);
  if (asked != Command::kRun) return asked;
  bool input_given = false;
  bool options_ended = false;
  bool mode_given = false;
  options->song_path = kSongFileName;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (input_given) {
        *err = "unexpected argument '" + escape_bytes(arg) +
               "'; songimport reads one input (see 'songimport --help')";
        return Command::kUsageError;
      }
      input_given = true;
      options->input_path = arg == "-" ? "" : std::string(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (!apply_option(arg, argc, argv, &i, &mode_given, options, err)) {
      return Command::kUsageError;
    }
  }
  return Command::kRun;
}

}  // namespace songentry
