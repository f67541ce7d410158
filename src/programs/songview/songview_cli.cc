#include "programs/songview/songview_cli.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "base/messages.h"
#include "score/meaning_options.h"
#include "score/score_options.h"
#include "songfile/song_record.h"

namespace songentry {
namespace {

constexpr int kMaxPort = 65535;

// The usage text, with a name in braces where a limit or a default goes.
constexpr std::string_view kUsageTemplate =
    "Usage: songview [--tempo BPM] [--unit beats|ms] [--octave N]\n"
    "                [--map L=PITCH]... [--unknown rest|skip|error]\n"
    "                [--transpose N] [--letters key|absolute]\n"
    "                [--title TEXT] [--meter N/D]\n"
    "                [--pickup BEATS] [--key KEY] [--instrument N]\n"
    "                [--label letter|pitch] [--port N] [--open] [--] [FILE]\n"
    "       songview -h | --help | --version\n"
    "\n"
    "Shows the tune of a song file written by songentry as a page in the\n"
    "browser: the title, the note count and length, the score in staff\n"
    "notation and the piano roll, as songexport writes them, and a button\n"
    "that plays the tune from the note clicked. Whenever a program appends\n"
    "to the file, edits or replaces it, every open page shows the change.\n"
    "FILE is SONG1.DAT in the current directory unless named; it is only\n"
    "read, and need not exist yet. songview prints its address,\n"
    "http://127.0.0.1:PORT/, as the first line of standard output, and\n"
    "answers only this machine, under that address or localhost:PORT.\n"
    "\n"
    "{meaning options}"
    "\n"
    "The score:\n"
    "{score options}"
    "\n"
    "The server:\n"
    "  --port N          the port on 127.0.0.1, {ports} (default {port});\n"
    "                    0 takes a free one\n"
    "  --open            hand the address to xdg-open, which opens it in the\n"
    "                    desktop's browser\n"
    "\n"
    "The tune header FILE.tune beside FILE, when there is one, gives the\n"
    "meaning and score options above one a line, as 'key G' or 'map\n"
    "X=C#5' ('#' starts a comment); an option given here wins over its\n"
    "line, and maps add up, these last. It is read again whenever it\n"
    "changes, and a bad line is shown on the page.\n"
    "\n"
    "By default A to G are the notes of octave {octave} (C4 is MIDI note 60, "
    "A4 is\n"
    "440 Hz) and a delay is a length in beats. A delay that is zero,\n"
    "negative or not finite is left out.\n"
    "\n"
    "Exit status:\n"
    "  2  bad command-line arguments\n"
    "  3  the port could not be listened on, or the folder not watched\n"
    "songview runs until a stop signal (Ctrl-C, SIGTERM, SIGHUP) ends it as\n"
    "that signal does.\n";

std::string build_usage() {
  const std::pair<std::string_view, std::string> fields[] = {
      {"{ports}", range_text(0, kMaxPort)},
      {"{port}", std::to_string(kDefaultPort)},
  };
  return usage_text(kUsageTemplate, fields);
}

const std::string& view_usage() {
  static const std::string usage = build_usage();
  return usage;
}

Command usage_error(const std::string& what, std::string* err) {
  *err = escape_bytes(what) + " (see 'songview --help')";
  return Command::kUsageError;
}

constexpr std::string_view kPort = "--port";
constexpr std::string_view kOpen = "--open";

constexpr size_t kValueOptionCount =
    kMeaningOptionCount + kScoreOptionCount + 1;

std::array<std::string_view, kValueOptionCount> value_option_names() {
  std::array<std::string_view, kValueOptionCount> names;
  size_t at = 0;
  for (const MeaningOption& option : kMeaningOptions) names[at++] = option.name;
  for (const ScoreOption& option : kScoreOptions) names[at++] = option.name;
  names[at++] = kPort;
  return names;
}

// What the options say, as they are read.
struct Parsed {
  ViewOptions* options = nullptr;
  MeaningParse meaning;
};

// Applies `value` to the option `name` (a meaning, score or server
// option); false with *why set if the value is bad. The command line and
// the tune header both apply their options here.
bool apply_value(std::string_view name, std::string_view value, Parsed* parsed,
                 std::string* why) {
  if (const MeaningOption* meaning = find_meaning_option(name)) {
    if (meaning->apply(value, &parsed->meaning)) return true;
    *why = bad_value_text(meaning->problem, name, value, meaning->hint());
    return false;
  }
  if (const ScoreOption* score = find_score_option(name)) {
    if (score->apply(value, &parsed->options->score)) return true;
    *why = bad_value_text(score->problem, name, value, score->hint());
    return false;
  }
  if (name == kPort) {
    if (parse_int(value, 0, kMaxPort, &parsed->options->port)) return true;
    *why = bad_value_text(
        "bad port", name, value,
        "a port number, " + range_text(0, kMaxPort) + ", or 0 for a free one");
    return false;
  }
  *why = "unknown option '" + std::string(name) + "'";
  return false;
}

bool is_option(std::string_view name) {
  return find_meaning_option(name) != nullptr ||
         find_score_option(name) != nullptr || name == kPort;
}

// Applies the option at argv[*i], its value after '=' or the next
// argument. Returns false with *err set if the option or its value is bad.
bool apply_option(std::string_view arg, int argc, const char* const* argv,
                  int* i, Parsed* parsed, std::string* err) {
  std::string_view name;
  std::optional<std::string_view> value;
  split_option(arg, &name, &value);
  if (name == kOpen) {
    if (value) {
      usage_error("option '--open' takes no value", err);
      return false;
    }
    parsed->options->open = true;
    return true;
  }
  if (!is_option(name)) {
    usage_error("unknown option '" + std::string(arg) + "'", err);
    return false;
  }
  if (!take_value(argc, argv, i, &value)) {
    usage_error("option '" + std::string(name) + "' needs a value", err);
    return false;
  }
  std::string why;
  if (apply_value(name, *value, parsed, &why)) return true;
  usage_error(why, err);
  return false;
}

}  // namespace

const ProgramTexts kViewProgram = {"songview", view_usage};

Command parse_view_command_line(int argc, const char* const* argv,
                                ViewOptions* options, std::string* err,
                                const ReadTuneHeaderFile& read_header) {
  options->song_path = kSongFileName;
  const auto value_options = value_option_names();
  const Command asked = find_help_or_version(argc, argv, value_options);
  if (asked != Command::kRun) return asked;
  // The command line is read twice, as songexport reads it: once for its
  // mistakes and the song file, whose header then comes first, and again
  // over the header, so that each option wins over its header line.
  const auto read_into = [&](Parsed* parsed, std::optional<std::string>* path) {
    return read_arguments(
        argc, argv, "songview", "songview shows one song file", path,
        [&](std::string_view arg, int* i, std::string* why) {
          return apply_option(arg, argc, argv, i, parsed, why);
        },
        err);
  };
  ViewOptions scratch = *options;
  Parsed first;
  first.options = &scratch;
  std::optional<std::string> path;
  const bool read = read_into(&first, &path);
  if (path) options->song_path = *path;
  if (!read) return Command::kUsageError;
  if (options->song_path == kStandardInput) {
    return usage_error(
        "songview watches a song file by its name, and standard input has "
        "none; name the file",
        err);
  }
  Parsed parsed;
  parsed.options = options;
  std::string header_err;
  switch (read_tune_header(
      options->song_path, read_header,
      [&](std::string_view name, std::string_view value, std::string* why) {
        return apply_value(name, value, &parsed, why);
      },
      &header_err)) {
    case TuneHeaderRead::kBadLine:
      *err = header_err;
      return Command::kUsageError;
    case TuneHeaderRead::kUnreadable:
      options->header_error = header_err;
      break;
    case TuneHeaderRead::kNone:
    case TuneHeaderRead::kApplied:
      break;
  }
  std::optional<std::string> again;
  if (!read_into(&parsed, &again)) return Command::kUsageError;
  options->meaning = parsed.meaning.settle(options->score.key);
  const std::string problem = score_options_problem(options->score);
  if (!problem.empty()) return usage_error(problem, err);
  return Command::kRun;
}

Command parse_view_command_line(int argc, const char* const* argv,
                                ViewOptions* options, std::string* err) {
  return parse_view_command_line(argc, argv, options, err, no_tune_header_file);
}

}  // namespace songentry
