#include "programs/songedit/songedit_cli.h"

#include <string_view>

#include "base/messages.h"
#include "songfile/song_record.h"

namespace songentry {

namespace {

const char kEditUsage[] =
    "Usage: songedit [--force] [--header] [--] [FILE]\n"
    "       songedit -h | --help | --version\n"
    "\n"
    "Edits a song file as text, one note a line as songlist prints it, in\n"
    "$VISUAL, else $EDITOR, else vi. When the editor ends, the text is read\n"
    "back whole and replaces the song file, whose old version is kept as\n"
    "FILE~; notes that other runs appended meanwhile are kept after the\n"
    "edited ones. FILE is SONG1.DAT in the current directory unless named.\n"
    "\n"
    "  --force   save even where the song file cannot be locked\n"
    "  --header  edit FILE's tune header, FILE.tune: the options that give\n"
    "            the tune its meaning and score, one a line (title, meter,\n"
    "            key, map ...), which songexport and songplay read; the old\n"
    "            one is kept as FILE.tune~\n"
    "\n"
    "Exit status:\n"
    "  0  the edited notes were saved, or the text held the same notes\n"
    "  1  the editor failed, or a line of the text is not a note (or not a\n"
    "     header's line); the file is unchanged\n"
    "  2  bad command-line arguments\n"
    "  3  the song file could not be opened, read or written, is damaged,\n"
    "     was replaced while it was edited, or cannot be locked\n";

const std::string& edit_usage() {
  static const std::string usage = kEditUsage;
  return usage;
}

}  // namespace

const ProgramTexts kEditProgram = {"songedit", edit_usage};

Command parse_edit_command_line(int argc, const char* const* argv,
                                EditOptions* options, std::string* err) {
  const Command asked = find_help_or_version(argc, argv);
  if (asked != Command::kRun) return asked;
  std::optional<std::string> path;
  const bool read = read_arguments(
      argc, argv, "songedit", "songedit edits one song file", &path,
      [options](std::string_view arg, int* /*i*/, std::string* why) {
        if (arg == "--header") {
          options->header = true;
          return true;
        }
        if (arg != "--force") {
          *why = "unknown option '" + escape_bytes(arg) +
                 "' (see 'songedit --help')";
          return false;
        }
        options->force = true;
        return true;
      },
      err);
  options->path = path.value_or(kSongFileName);
  return read ? Command::kRun : Command::kUsageError;
}

}  // namespace songentry
