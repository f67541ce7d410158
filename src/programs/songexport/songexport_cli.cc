#include "programs/songexport/songexport_cli.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "os/output_file.h"
#include "score/meaning_options.h"
#include "score/score_options.h"
#include "score/tune_header.h"
#include "songfile/song_record.h"

namespace songentry {

namespace {

std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

// Said of a bad value and printed by --help alike, from the same limits.
std::string rate_range() { return range_text(kMinRate, kMaxRate); }

// The usage text, with a name in braces where a limit or a default goes.
constexpr std::string_view kUsageTemplate =
    "Usage: songexport [-o OUT] [-t FORMAT] [--tempo BPM] [--unit beats|ms]\n"
    "                  [--octave N] [--map L=PITCH]... [--unknown "
    "rest|skip|error]\n"
    "                  [--rate HZ] [--max-seconds S] [--voice plucked|sine]\n"
    "                  [--quality Q] [--transpose N] [--letters key|absolute]\n"
    "                  [--title TEXT] [--meter N/D] [--pickup BEATS] [--key "
    "KEY]\n"
    "                  [--instrument N] [--label letter|pitch] [--] [FILE]\n"
    "       songexport -h | --help | --version\n"
    "\n"
    "Writes the tune of a song file written by songentry as a Standard MIDI\n"
    "File, a WAV, FLAC, MP3 or Ogg Vorbis recording, ABC notation, a\n"
    "MusicXML score or a piano-roll picture in SVG. FILE is SONG1.DAT in\n"
    "the current directory unless named, and standard input when it is -;\n"
    "it is only read. OUT appears whole or not at all.\n"
    "\n"
    "  -o OUT            the output file; '-' or none is standard output\n"
    "  -t FORMAT         midi, wav, flac, mp3, ogg, abc, musicxml or svg; by\n"
    "                    default from OUT's extension (.mid .midi .wav .flac\n"
    "                    .mp3 .ogg .abc .musicxml .xml .svg)\n"
    "{meaning options}"
    "  --rate HZ         audio samples per second, {rates} (default\n"
    "                    {rate})\n"
    "  --max-seconds S   the longest audio written (default {seconds})\n"
    "  --voice plucked|sine\n"
    "                    the audio's voice: a plucked string (default) or a\n"
    "                    pure tone\n"
    "  --quality Q       MP3 and Ogg: the encoder's quality, 0 (smallest\n"
    "                    file) to 1 (best sound); default the encoder's own\n"
    "\n"
    "The score (ABC, MusicXML, MIDI, SVG):\n"
    "{score options}"
    "\n"
    "The tune header FILE.tune beside FILE, when there is one, gives the\n"
    "meaning and score options above one a line, as 'key G' or 'map\n"
    "X=C#5' ('#' starts a comment); an option given here wins over its\n"
    "line, and maps add up, these last.\n"
    "\n"
    "By default A to G are the notes of octave {octave} (C4 is MIDI note 60, "
    "A4 is\n"
    "440 Hz) and a delay is a length in beats. A delay that is zero,\n"
    "negative or not finite is left out.\n"
    "\n"
    "Exit status:\n"
    "  0  the output was written\n"
    "  1  the song file is damaged (the notes before the damage were\n"
    "     written), or a note or the tune was refused (nothing written)\n"
    "  2  bad command-line arguments, or a bad line of the tune header\n"
    "  3  the song file or its tune header could not be read, or the output\n"
    "     not written\n";

std::string build_usage() {
  const ExportOptions defaults;
  const std::pair<std::string_view, std::string> fields[] = {
      {"{rates}", rate_range()},
      {"{rate}", std::to_string(defaults.audio.rate)},
      {"{seconds}", shortest(defaults.audio.max_seconds)},
  };
  return usage_text(kUsageTemplate, fields);
}

struct FormatName {
  std::string_view name;
  ExportFormat format;
};

constexpr std::array<FormatName, 8> kFormatNames = {{
    {"midi", ExportFormat::kMidi},
    {"wav", ExportFormat::kWav},
    {"flac", ExportFormat::kFlac},
    {"mp3", ExportFormat::kMp3},
    {"ogg", ExportFormat::kOgg},
    {"abc", ExportFormat::kAbc},
    {"svg", ExportFormat::kSvg},
    {"musicxml", ExportFormat::kMusicXml},
}};

std::optional<ExportFormat> format_named(std::string_view name) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.name == name) return entry.format;
  }
  return std::nullopt;
}

std::optional<ExportFormat> format_of_path(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
    return std::nullopt;
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "mid") return ExportFormat::kMidi;
  if (extension == "xml") return ExportFormat::kMusicXml;
  return format_named(extension);
}

// What the options say, as they are read.
struct Parsed {
  ExportOptions* options = nullptr;
  std::optional<ExportFormat> forced;
  MeaningParse meaning;
};

// An option that takes a value: its name, how it applies a value (false if
// the value is bad), and what a bad value is told.
struct ValueOption {
  std::string_view name;
  bool (*apply)(std::string_view value, Parsed* parsed);
  const char* problem;
  std::string (*hint)();
};

bool parse_number(std::string_view value, double* number) {
  const char* last = value.data() + value.size();
  auto [end, error] = std::from_chars(value.data(), last, *number);
  return error == std::errc() && end == last && std::isfinite(*number);
}

const std::array<ValueOption, 6> kValueOptions = {{
    {"-o",
     [](std::string_view value, Parsed* parsed) {
       parsed->options->out_path = value;
       return true;
     },
     "", [] { return std::string(); }},
    {"-t",
     [](std::string_view value, Parsed* parsed) {
       parsed->forced = format_named(value);
       return parsed->forced.has_value();
     },
     "unknown format",
     [] {
       return std::string(
           "use midi, wav, flac, mp3, ogg, abc, musicxml or svg");
     }},
    {"--rate",
     [](std::string_view value, Parsed* parsed) {
       return parse_int(value, kMinRate, kMaxRate,
                        &parsed->options->audio.rate);
     },
     "bad rate", [] { return "samples per second, " + rate_range(); }},
    {"--max-seconds",
     [](std::string_view value, Parsed* parsed) {
       double seconds = 0;
       if (!parse_number(value, &seconds) || seconds <= 0) return false;
       parsed->options->audio.max_seconds = seconds;
       return true;
     },
     "bad limit", [] { return std::string("a number of seconds above 0"); }},
    {"--quality",
     [](std::string_view value, Parsed* parsed) {
       double quality = 0;
       if (!parse_number(value, &quality) || quality < 0 || quality > 1) {
         return false;
       }
       parsed->options->audio.quality = quality;
       return true;
     },
     "bad quality", [] { return std::string("a number from 0 to 1"); }},
    {"--voice",
     [](std::string_view value, Parsed* parsed) {
       const std::optional<Voice> voice = voice_named(value);
       if (voice) parsed->options->audio.voice = *voice;
       return voice.has_value();
     },
     "bad voice", [] { return std::string("use plucked or sine"); }},
}};

Command usage_error(const std::string& what, std::string* err) {
  *err = escape_bytes(what) + " (see 'songexport --help')";
  return Command::kUsageError;
}

// Applies `value` to the option `name` (a meaning, score or output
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
  for (const ValueOption& option : kValueOptions) {
    if (option.name != name) continue;
    if (option.apply(value, parsed)) return true;
    *why = bad_value_text(option.problem, name, value, option.hint());
    return false;
  }
  *why = "unknown option '" + std::string(name) + "'";
  return false;
}

bool is_option(std::string_view name) {
  if (find_meaning_option(name) != nullptr) return true;
  if (find_score_option(name) != nullptr) return true;
  return std::any_of(
      kValueOptions.begin(), kValueOptions.end(),
      [name](const ValueOption& option) { return option.name == name; });
}

// Applies the option at argv[*i], taking its value from the same argument
// (after '=', or attached to -o and -t) or the next one. Returns false
// with *err set if the option or its value is bad.
bool apply_option(std::string_view arg, int argc, const char* const* argv,
                  int* i, Parsed* parsed, std::string* err) {
  std::string_view name;
  std::optional<std::string_view> value;
  split_option(arg, &name, &value);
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

// Settles what depends on more than one option: the letters' meanings and
// the format.
Command finish(const Parsed& parsed, bool output_is_terminal,
               std::string* err) {
  ExportOptions* options = parsed.options;
  options->meaning = parsed.meaning.settle(options->score.key);
  const std::string problem = score_options_problem(options->score);
  if (!problem.empty()) return usage_error(problem, err);
  const bool to_standard_output = options->out_path == kStandardOutput;
  if (parsed.forced) {
    options->format = *parsed.forced;
  } else if (to_standard_output) {
    return usage_error("writing to standard output needs -t FORMAT", err);
  } else if (auto format = format_of_path(options->out_path)) {
    options->format = *format;
  } else {
    return usage_error("cannot tell the format of '" + options->out_path +
                           "' from its extension; name it with -t",
                       err);
  }
  if (to_standard_output && output_is_terminal && is_binary(options->format)) {
    return usage_error(
        "standard output is a terminal; write the binary format to a file "
        "with -o, or redirect it",
        err);
  }
  switch (options->format) {
    case ExportFormat::kFlac:
      options->audio.format = AudioFormat::kFlac;
      break;
    case ExportFormat::kMp3:
      options->audio.format = AudioFormat::kMp3;
      break;
    case ExportFormat::kOgg:
      options->audio.format = AudioFormat::kOgg;
      break;
    default:
      options->audio.format = AudioFormat::kWav;
      break;
  }
  if (options->audio.quality && !is_lossy(options->audio.format)) {
    return usage_error("--quality is for MP3 and Ogg files only", err);
  }
  return Command::kRun;
}

// The names of the options that take a value, which may be the next
// argument.
constexpr size_t kValueOptionCount =
    kValueOptions.size() + kMeaningOptionCount + kScoreOptionCount;
std::array<std::string_view, kValueOptionCount> value_option_names() {
  std::array<std::string_view, kValueOptionCount> names;
  size_t at = 0;
  for (const ValueOption& option : kValueOptions) names[at++] = option.name;
  for (const MeaningOption& option : kMeaningOptions) names[at++] = option.name;
  for (const ScoreOption& option : kScoreOptions) names[at++] = option.name;
  return names;
}

const std::string& export_usage() {
  static const std::string usage = build_usage();
  return usage;
}

}  // namespace

const ProgramTexts kExportProgram = {"songexport", export_usage};

Command parse_export_command_line(int argc, const char* const* argv,
                                  bool output_is_terminal,
                                  ExportOptions* options, std::string* err,
                                  const ReadTuneHeaderFile& read_header) {
  options->song_path = kSongFileName;
  options->out_path = kStandardOutput;
  const auto value_options = value_option_names();
  const Command asked = find_help_or_version(argc, argv, value_options);
  if (asked != Command::kRun) return asked;
  // The command line is read twice: once for its mistakes and the song
  // file, whose header then comes first, and again over the header, so
  // that each option wins over its header line.
  const auto read_into = [&](Parsed* parsed, std::optional<std::string>* path) {
    return read_arguments(
        argc, argv, "songexport", "songexport reads one song file", path,
        [&](std::string_view arg, int* i, std::string* why) {
          return apply_option(arg, argc, argv, i, parsed, why);
        },
        err);
  };
  ExportOptions scratch = *options;
  Parsed first;
  first.options = &scratch;
  std::optional<std::string> path;
  const bool read = read_into(&first, &path);
  if (path) options->song_path = *path;
  if (!read) return Command::kUsageError;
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
  return finish(parsed, output_is_terminal, err);
}

Command parse_export_command_line(int argc, const char* const* argv,
                                  bool output_is_terminal,
                                  ExportOptions* options, std::string* err) {
  return parse_export_command_line(argc, argv, output_is_terminal, options, err,
                                   no_tune_header_file);
}

}  // namespace songentry
