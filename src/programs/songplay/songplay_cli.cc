#include "programs/songplay/songplay_cli.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "base/messages.h"
#include "score/meaning_options.h"
#include "score/score_options.h"
#include "score/tune_header.h"
#include "songfile/song_record.h"

namespace songentry {
namespace {

// The usage text, with a name in braces where a limit or a default goes.
constexpr std::string_view kUsageTemplate =
    "Usage: songplay [--tempo BPM] [--unit beats|ms] [--octave N]\n"
    "                [--map L=PITCH]... [--unknown rest|skip|error]\n"
    "                [--transpose N] [--letters key|absolute] [--key KEY]\n"
    "                [--voice plucked|sine] [--device NAME] [--] [FILE]\n"
    "       songplay -h | --help | --version\n"
    "\n"
    "Plays the tune of a song file written by songentry on the sound card,\n"
    "through ALSA, as it reads it. FILE is SONG1.DAT in the current\n"
    "directory unless named, and standard input when it is -; it is only\n"
    "read. At a terminal, one line shows the note playing and the time.\n"
    "Ctrl-C stops the sound at once.\n"
    "\n"
    "{meaning options}"
    "  --key KEY         the key that --letters key follows, such as G, Bb\n"
    "                    or F#m\n"
    "  --voice plucked|sine\n"
    "                    a plucked string (default) or a pure tone\n"
    "  --device NAME     the ALSA sound device (default '{device}'); see\n"
    "                    'aplay -L'\n"
    "\n"
    "The tune header FILE.tune beside FILE, when there is one, gives the\n"
    "options above one a line, as 'tempo 90' or 'map X=C#5' ('#' starts a\n"
    "comment; its score lines, such as 'key G', are songexport's); an\n"
    "option given here wins over its line, and maps add up, these last.\n"
    "\n"
    "By default A to G are the notes of octave {octave} (C4 is MIDI note 60, "
    "A4 is\n"
    "440 Hz) and a delay is a length in beats. A delay that is zero,\n"
    "negative or not finite is left out.\n"
    "\n"
    "Exit status:\n"
    "  0  the whole tune was played\n"
    "  1  the song file is damaged (the notes before the damage were\n"
    "     played), or a note was refused (nothing played)\n"
    "  2  bad command-line arguments, or a bad line of the tune header\n"
    "  3  the song file or its tune header could not be read, or the sound\n"
    "     device not opened or written\n"
    "A stop signal (Ctrl-C) ends songplay as that signal does.\n";

std::string build_usage() {
  const std::pair<std::string_view, std::string> fields[] = {
      {"{device}", kDefaultDevice},
  };
  return usage_text(kUsageTemplate, fields);
}

const std::string& play_usage() {
  static const std::string usage = build_usage();
  return usage;
}

Command usage_error(const std::string& what, std::string* err) {
  *err = escape_bytes(what) + " (see 'songplay --help')";
  return Command::kUsageError;
}

constexpr std::string_view kDevice = "--device";
constexpr std::string_view kVoice = "--voice";
constexpr std::string_view kKey = "--key";

std::array<std::string_view, kMeaningOptionCount + 3> value_option_names() {
  std::array<std::string_view, kMeaningOptionCount + 3> names;
  size_t at = 0;
  for (const MeaningOption& option : kMeaningOptions) names[at++] = option.name;
  names[at++] = kDevice;
  names[at++] = kVoice;
  names[at++] = kKey;
  return names;
}

// Applies the option at argv[*i], its value after '=' or the next
// argument. Returns false with *err set if the option or its value is bad.
bool apply_option(std::string_view arg, int argc, const char* const* argv,
                  int* i, PlayOptions* options, MeaningParse* meaning,
                  std::optional<Key>* key, std::string* err) {
  std::string_view name;
  std::optional<std::string_view> value;
  split_option(arg, &name, &value);
  const MeaningOption* option = find_meaning_option(name);
  if (option == nullptr && name != kDevice && name != kVoice && name != kKey) {
    usage_error("unknown option '" + std::string(arg) + "'", err);
    return false;
  }
  if (!take_value(argc, argv, i, &value)) {
    usage_error("option '" + std::string(name) + "' needs a value", err);
    return false;
  }
  if (name == kDevice) {
    if (!value->empty()) {
      options->device = *value;
      return true;
    }
    usage_error(bad_value_text("empty device", name, *value,
                               "an ALSA PCM name such as default or hw:0"),
                err);
    return false;
  }
  if (name == kKey) {
    Key parsed;
    if (parse_key(*value, &parsed)) {
      *key = parsed;
      return true;
    }
    usage_error(bad_value_text("unknown key", name, *value, key_hint()), err);
    return false;
  }
  if (name == kVoice) {
    const std::optional<Voice> voice = voice_named(*value);
    if (voice) {
      options->voice = *voice;
      return true;
    }
    usage_error(
        bad_value_text("bad voice", name, *value, "use plucked or sine"), err);
    return false;
  }
  if (option->apply(*value, meaning)) return true;
  usage_error(bad_value_text(option->problem, name, *value, option->hint()),
              err);
  return false;
}

}  // namespace

const ProgramTexts kPlayProgram = {"songplay", play_usage};

Command parse_play_command_line(int argc, const char* const* argv,
                                PlayOptions* options, std::string* err,
                                const ReadTuneHeaderFile& read_header) {
  options->song_path = kSongFileName;
  const auto value_options = value_option_names();
  const Command asked = find_help_or_version(argc, argv, value_options);
  if (asked != Command::kRun) return asked;
  // As songexport reads it: the command line once for its mistakes and the
  // song file, then the header, then the command line again over it.
  const auto read_into = [&](PlayOptions* into, MeaningParse* meaning,
                             std::optional<Key>* key,
                             std::optional<std::string>* path) {
    return read_arguments(
        argc, argv, "songplay", "songplay plays one song file", path,
        [&](std::string_view arg, int* i, std::string* why) {
          return apply_option(arg, argc, argv, i, into, meaning, key, why);
        },
        err);
  };
  PlayOptions scratch = *options;
  MeaningParse scratch_meaning;
  std::optional<Key> scratch_key;
  std::optional<std::string> path;
  const bool read = read_into(&scratch, &scratch_meaning, &scratch_key, &path);
  if (path) options->song_path = *path;
  if (!read) return Command::kUsageError;
  MeaningParse meaning;
  std::optional<Key> key;
  std::string header_err;
  // The header's key is the one its letters may follow; its other score
  // lines (title, meter ...) are checked by its reader and mean nothing to
  // the sound.
  switch (read_tune_header(
      options->song_path, read_header,
      [&](std::string_view name, std::string_view value, std::string* why) {
        if (name == kKey) {
          Key parsed;
          if (!parse_key(value, &parsed)) {
            *why = bad_value_text("unknown key", name, value, key_hint());
            return false;
          }
          key = parsed;
          return true;
        }
        const MeaningOption* option = find_meaning_option(name);
        if (option == nullptr || option->apply(value, &meaning)) return true;
        *why = bad_value_text(option->problem, name, value, option->hint());
        return false;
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
  if (!read_into(options, &meaning, &key, &again)) {
    return Command::kUsageError;
  }
  options->meaning = meaning.settle(key);
  return Command::kRun;
}

Command parse_play_command_line(int argc, const char* const* argv,
                                PlayOptions* options, std::string* err) {
  return parse_play_command_line(argc, argv, options, err, no_tune_header_file);
}

}  // namespace songentry
