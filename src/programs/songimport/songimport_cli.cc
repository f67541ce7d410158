#include "programs/songimport/songimport_cli.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "base/blank.h"
#include "base/messages.h"
#include "score/letter_map.h"
#include "score/meaning_options.h"
#include "score/score_options.h"
#include "songfile/song_record.h"

namespace songentry {

namespace {

// The usage text, with a name in braces where a limit goes.
constexpr std::string_view kUsageTemplate =
    "Usage: songimport [--append | --replace] [--csv | --midi | --abc]\n"
    "                  [--tune N|TITLE] [--force] [-o SONG] [MIDI OPTIONS]\n"
    "                  [--] [INPUT]\n"
    "       songimport -h | --help | --version\n"
    "\n"
    "Builds a song file from text in the form songlist prints (one note a\n"
    "line, the letter, blanks and the delay), from the melody of a\n"
    "Standard MIDI File, or from a tune in ABC notation. INPUT is read,\n"
    "or standard input when it is missing or -. SONG is SONG1.DAT in the\n"
    "current directory unless named. A line that is not a note, a damaged\n"
    "MIDI file or ABC that is not ABC refuses the whole input: nothing is\n"
    "imported.\n"
    "\n"
    "A MIDI file needs no option: its key, meter, pickup, tempo, title and\n"
    "instrument go into the tune header, the letters follow the key in\n"
    "the octave that gives most notes A to G or a to g, each other pitch\n"
    "gets a free letter (X Y W V ...), and a line says what was chosen.\n"
    "The options below win. An ABC tune needs none either: its title,\n"
    "meter, tempo and key go into the header, its letters chosen so.\n"
    "\n"
    "Without --append or --replace, only a missing or empty song file is\n"
    "written.\n"
    "\n"
    "  --append   add the notes after those of the song file\n"
    "  --replace  replace the song file, keeping the old one as SONG~\n"
    "  --csv      the input is songlist --csv's, header line included\n"
    "  --midi     the input is a Standard MIDI File, format 0 or 1 (one\n"
    "             that starts with MThd is taken as one without --midi)\n"
    "  --abc      the input is ABC (one whose first line, past comments,\n"
    "             is X: is taken as ABC without --abc)\n"
    "  --tune N|TITLE\n"
    "             the tune X:N of an ABC file, or the first with the title\n"
    "             TITLE (in any case); a file of one tune needs none\n"
    "  --force    with --replace, replace even a file that cannot be locked\n"
    "  -o SONG    the song file to write\n"
    "\n"
    "MIDI options, the reverse of songexport's:\n"
    "  --octave N        the octave of A to G, {octaves} (default: the one\n"
    "                    that gives most notes a letter); a to g are one\n"
    "                    octave higher\n"
    "  --map L=PITCH     letter L (a byte, \\xHH or \\\\) stands for PITCH: "
    "a\n"
    "                    name such as C#5 or Bb3, or a MIDI note number\n"
    "                    {pitches}; it wins over A to G\n"
    "  --letters key|absolute\n"
    "                    A to G stand for the naturals (absolute), or take\n"
    "                    the sharps and flats of the key's signature:\n"
    "                    F#4 is written F in G (key, the default for a MIDI\n"
    "                    file, whose key it follows; without --key or one in\n"
    "                    the file as in C)\n"
    "  --key KEY         the key that --letters key follows, such as G, Bb\n"
    "                    or F#m (default: the MIDI file's)\n"
    "  --rest-letter L   the letter of a rest (default z)\n"
    "  --unit beats|ms   what a delay counts: beats (default) or\n"
    "                    milliseconds at the file's tempo\n"
    "  --unknown error|nearest|rest\n"
    "                    a pitch no letter stands for is refused, taken as\n"
    "                    the nearest one with a letter, or a rest; without\n"
    "                    it, such a pitch gets a free letter\n"
    "  --track N         read only track N, counted from 1\n"
    "  --channel N       read only channel N, {channels}; without it every\n"
    "                    channel but 10 (drums) is read\n"
    "  --keep-gaps       keep a silence or overlap shorter than 1/32 beat\n"
    "                    between two notes (by default the note before\n"
    "                    lasts until the next starts: notation programs'\n"
    "                    one-tick gaps)\n"
    "  --quantize[=1/N]  snap played notes' starts and ends to a grid of\n"
    "                    1/N notes (default sixteenths and eighth-note\n"
    "                    triplets), keeping the rests that are real\n"
    "\n"
    "The melody is the highest note sounding at each moment; a line says\n"
    "how many notes under it were dropped.\n"
    "\n"
    "The tune header SONG.tune, beside a new or replaced song file, keeps\n"
    "the score's options for songexport and songplay (the old one is kept\n"
    "as SONG.tune~); without any, the header is left as it is:\n"
    "  --title TEXT  --meter N/D  --pickup BEATS  --key KEY  --instrument N\n"
    "  --label letter|pitch, as songexport reads them\n"
    "\n"
    "Exit status:\n"
    "  0  every note was imported\n"
    "  1  a line of the input is not a note, the MIDI file is damaged, or\n"
    "     it holds a pitch no letter stands for (with --unknown error, or\n"
    "     no free letter left), or the ABC tune is not ABC or not in the\n"
    "     file; nothing was imported\n"
    "  2  bad command-line arguments, or an ABC file of several tunes\n"
    "     without --tune\n"
    "  3  the input could not be read, or the song file could not be\n"
    "     written, is damaged (--append), holds notes already (without\n"
    "     --append or --replace) or cannot be locked (--replace)\n";

std::string channel_range() { return "1 to " + std::to_string(kMidiChannels); }

std::string build_usage() {
  const std::pair<std::string_view, std::string> fields[] = {
      {"{octaves}", octave_range()},
      {"{pitches}", pitch_range()},
      {"{channels}", channel_range()},
  };
  std::string usage(kUsageTemplate);
  for (const auto& [name, value] : fields) {
    for (size_t at = usage.find(name); at != std::string::npos;
         at = usage.find(name, at + value.size())) {
      usage.replace(at, name.size(), value);
    }
  }
  return usage;
}

const std::string& import_usage() {
  static const std::string usage = build_usage();
  return usage;
}

constexpr int kMaxTrack = 0xFFFF;

bool parse_number(std::string_view text, int low, int high, int* value) {
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, *value);
  return error == std::errc() && end == last && *value >= low && *value <= high;
}

// An option of a MIDI input that takes a value: its name, how it applies a
// value (false if the value is bad), and what a bad value is told.
struct MidiOption {
  std::string_view name;
  bool (*apply)(std::string_view value, MelodyOptions* melody);
  std::string (*hint)();
};

const std::array<MidiOption, 9> kMidiOptions = {{
    {"--octave",
     [](std::string_view value, MelodyOptions* melody) {
       int octave = 0;
       if (!parse_octave(value, &octave)) return false;
       melody->octave = octave;
       return true;
     },
     octave_range},
    {"--map",
     [](std::string_view value, MelodyOptions* melody) {
       char letter = 0;
       int pitch = 0;
       if (!parse_map(value, &letter, &pitch)) return false;
       melody->maps.emplace_back(letter, pitch);
       return true;
     },
     map_hint},
    {"--letters",
     [](std::string_view value, MelodyOptions* melody) {
       if (value != "key" && value != "absolute") return false;
       melody->letters_follow_key = value == "key";
       return true;
     },
     [] { return std::string("use key or absolute"); }},
    {"--key",
     [](std::string_view value, MelodyOptions* melody) {
       Key key;
       if (!parse_key(value, &key)) return false;
       melody->key = key;
       return true;
     },
     key_hint},
    {"--rest-letter",
     [](std::string_view value, MelodyOptions* melody) {
       return parse_letter(value, &melody->rest_letter) &&
              !is_blank(melody->rest_letter);
     },
     [] {
       return std::string(
           "one letter other than a blank: a byte, \\xHH or \\\\");
     }},
    {"--unit",
     [](std::string_view value, MelodyOptions* melody) {
       if (value != "beats" && value != "ms") return false;
       melody->unit =
           value == "beats" ? DelayUnit::kBeats : DelayUnit::kMilliseconds;
       return true;
     },
     [] { return std::string("use beats or ms"); }},
    {"--unknown",
     [](std::string_view value, MelodyOptions* melody) {
       if (value == "error") {
         melody->unknown = UnknownPitches::kError;
       } else if (value == "nearest") {
         melody->unknown = UnknownPitches::kNearest;
       } else if (value == "rest") {
         melody->unknown = UnknownPitches::kAsRest;
       } else {
         return false;
       }
       return true;
     },
     [] { return std::string("use error, nearest or rest"); }},
    {"--track",
     [](std::string_view value, MelodyOptions* melody) {
       return parse_number(value, 1, kMaxTrack, &melody->track);
     },
     [] { return "a track number, 1 to " + std::to_string(kMaxTrack); }},
    {"--channel",
     [](std::string_view value, MelodyOptions* melody) {
       return parse_number(value, 1, kMidiChannels, &melody->channel);
     },
     [] { return "a channel number, " + channel_range(); }},
}};

std::string see_help(const std::string& what) {
  return what + " (see 'songimport --help')";
}

// Whether `arg` is --keep-gaps or --quantize[=GRID], which take no
// separate value: the grid only ever after '=', GNU style.
bool is_played_option(std::string_view arg) {
  return arg == "--keep-gaps" || arg == "--quantize" ||
         arg.substr(0, 11) == "--quantize=";
}

bool apply_played_option(std::string_view arg, ImportOptions* options,
                         std::string* err) {
  if (options->midi_option.empty()) {
    options->midi_option = arg.substr(0, arg.find('='));
  }
  if (arg == "--keep-gaps") {
    options->melody.notation_gaps = false;
    return true;
  }
  QuantizeGrid grid;
  if (arg.size() > 10 && !parse_grid(arg.substr(11), &grid)) {
    *err = "bad value in '" + escape_bytes(arg) + "'; a grid 1/N, N 1 to " +
           std::to_string(kMaxGridDenominator) +
           " (1/8 eighths, 1/12 eighth-note triplets)";
    return false;
  }
  options->melody.quantize = grid;
  return true;
}

// Applies the MIDI option at `arg` (with its value after '=', or the next
// argument). Returns false with *err set if `arg` is none, or its value is
// bad or missing.
bool apply_midi_option(std::string_view arg, int argc, const char* const* argv,
                       int* i, ImportOptions* options, std::string* err) {
  if (is_played_option(arg)) return apply_played_option(arg, options, err);
  std::string_view name;
  std::optional<std::string_view> value;
  split_option(arg, &name, &value);
  const MidiOption* option = nullptr;
  for (const MidiOption& candidate : kMidiOptions) {
    if (candidate.name == name) option = &candidate;
  }
  if (option == nullptr) {
    *err = see_help("unknown option '" + escape_bytes(arg) + "'");
    return false;
  }
  if (!take_value(argc, argv, i, &value)) {
    *err = see_help("option '" + std::string(name) + "' needs a value");
    return false;
  }
  if (options->midi_option.empty()) options->midi_option = name;
  if (name == "--unknown") options->unknown_given = true;
  if (name == "--letters") options->letters_given = true;
  if (option->apply(*value, &options->melody)) return true;
  *err = "bad value in '" + std::string(name) + " " + escape_bytes(*value) +
         "'; " + option->hint();
  return false;
}

// Keeps the score option at `arg` (with its value) as a line of the tune
// header, once its own table has taken the value.
bool keep_score_option(std::string_view arg, const ScoreOption& option,
                       int argc, const char* const* argv, int* i,
                       ImportOptions* options, std::string* err) {
  std::string_view name;
  std::optional<std::string_view> value;
  split_option(arg, &name, &value);
  if (!take_value(argc, argv, i, &value)) {
    *err = see_help("option '" + std::string(name) + "' needs a value");
    return false;
  }
  ScoreOptions checked;
  if (!option.apply(*value, &checked)) {
    *err = escape_bytes(
        bad_value_text(option.problem, name, *value, option.hint()));
    return false;
  }
  options->header.add(name.substr(2), *value);
  return true;
}

// A score option, which is a line of the header (--key is also the key
// that a MIDI input's letters may follow), or a MIDI option.
bool apply_score_or_midi_option(std::string_view arg, int argc,
                                const char* const* argv, int* i,
                                ImportOptions* options, std::string* err) {
  std::string_view name;
  std::optional<std::string_view> value;
  split_option(arg, &name, &value);
  const ScoreOption* score = find_score_option(name);
  if (score == nullptr) {
    return apply_midi_option(arg, argc, argv, i, options, err);
  }
  if (!keep_score_option(arg, *score, argc, argv, i, options, err)) {
    return false;
  }
  for (const MidiOption& midi : kMidiOptions) {
    if (midi.name == name) {
      (void)midi.apply(options->header.lines.back().value, &options->melody);
    }
  }
  return true;
}

// The options without a value that set a flag; false if `arg` is none.
bool set_flag(std::string_view arg, ImportOptions* options) {
  bool* const flags[] = {&options->csv, &options->midi, &options->abc,
                         &options->force};
  constexpr std::string_view kNames[] = {"--csv", "--midi", "--abc", "--force"};
  for (size_t k = 0; k < std::size(kNames); ++k) {
    if (arg == kNames[k]) {
      *flags[k] = true;
      return true;
    }
  }
  return false;
}

// --tune N or --tune TITLE (after '=', or the next argument): a number is
// the tune X:N, anything else a title.
bool apply_tune_option(std::string_view arg, int argc, const char* const* argv,
                       int* i, ImportOptions* options, std::string* err) {
  std::string_view name;
  std::optional<std::string_view> value;
  split_option(arg, &name, &value);
  if (!take_value(argc, argv, i, &value)) {
    *err = see_help("option '--tune' needs a value");
    return false;
  }
  if (value->empty()) {
    *err = "bad value in '--tune '; a tune's number (X:) or its title";
    return false;
  }
  int number = 0;
  const char* end = value->data() + value->size();
  const auto read = std::from_chars(value->data(), end, number);
  if (read.ec == std::errc() && read.ptr == end) {
    options->tune = {AbcChoice::By::kNumber, number, ""};
  } else {
    options->tune = {AbcChoice::By::kTitle, 0, std::string(*value)};
  }
  return true;
}

// Applies the option `arg`, which may take the next argument as its value
// (argv[*i + 1], *i then moved past it). On a mistake returns false with
// *err set.
bool apply_option(std::string_view arg, int argc, const char* const* argv,
                  int* i, bool* mode_given, ImportOptions* options,
                  std::string* err) {
  if (set_flag(arg, options)) return true;
  if (arg == "--tune" || arg.starts_with("--tune=")) {
    return apply_tune_option(arg, argc, argv, i, options, err);
  }
  if (arg == "--append" || arg == "--replace") {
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
    return apply_score_or_midi_option(arg, argc, argv, i, options, err);
  }
  return true;
}

// Settles what depends on more than one option.
Command finish(const ImportOptions& options, std::string* err) {
  const int kinds = static_cast<int>(options.csv) +
                    static_cast<int>(options.midi) +
                    static_cast<int>(options.abc);
  if (kinds > 1) {
    *err = std::string(options.csv ? "--csv" : "--midi") + " and " +
           (options.abc ? "--abc" : "--midi") + " cannot be used together";
    return Command::kUsageError;
  }
  if (options.tune.by != AbcChoice::By::kOnly &&
      (options.csv || options.midi)) {
    *err = std::string("--tune is for an ABC input, not ") +
           (options.csv ? "--csv" : "--midi");
    return Command::kUsageError;
  }
  if (options.abc && !options.midi_option.empty()) {
    *err = options.midi_option + " is for a MIDI input, not --abc";
    return Command::kUsageError;
  }
  if (options.force && options.mode != ImportMode::kReplace) {
    *err =
        "--force goes with --replace, to replace a song file that cannot "
        "be locked";
    return Command::kUsageError;
  }
  if (options.csv && !options.midi_option.empty()) {
    *err = options.midi_option + " is for a MIDI input, not --csv";
    return Command::kUsageError;
  }
  if (options.mode == ImportMode::kAppend && !options.header.empty()) {
    *err = "--" + options.header.lines.front().name +
           " writes the tune header, which goes with a new or replaced song "
           "file; 'songedit --header' edits the header of one with notes";
    return Command::kUsageError;
  }
  const char rest = options.melody.rest_letter;
  const int pitch = melody_letters(options.melody).of(rest);
  if (pitch >= 0) {
    std::string letter;
    append_shown_letter(rest, &letter);
    *err = "the rest letter '" + letter + "' stands for " + pitch_name(pitch) +
           ", so its notes would be played; --rest-letter names another";
    return Command::kUsageError;
  }
  return Command::kRun;
}

// The names of the options that take a value, which may be the next
// argument.
std::array<std::string_view, kMidiOptions.size() + kScoreOptionCount + 2>
value_option_names() {
  std::array<std::string_view, kMidiOptions.size() + kScoreOptionCount + 2>
      names;
  size_t at = 0;
  names[at++] = "-o";
  names[at++] = "--tune";
  for (const MidiOption& option : kMidiOptions) names[at++] = option.name;
  for (const ScoreOption& option : kScoreOptions) names[at++] = option.name;
  return names;
}

}  // namespace

const ProgramTexts kImportProgram = {"songimport", import_usage};

Command parse_import_command_line(int argc, const char* const* argv,
                                  ImportOptions* options, std::string* err) {
  const auto value_options = value_option_names();
  const Command asked = find_help_or_version(argc, argv, value_options);
  if (asked != Command::kRun) return asked;
  bool mode_given = false;
  options->song_path = kSongFileName;
  std::optional<std::string> input;
  const bool read = read_arguments(
      argc, argv, "songimport", "songimport reads one input", &input,
      [&](std::string_view arg, int* i, std::string* why) {
        return apply_option(arg, argc, argv, i, &mode_given, options, why);
      },
      err);
  if (input && *input != "-") options->input_path = *input;
  if (!read) return Command::kUsageError;
  // Letters that follow the key mean so to songexport and songplay too,
  // through the header; notes appended keep the header they have.
  if (options->melody.letters_follow_key &&
      options->mode != ImportMode::kAppend && !options->header.has("letters")) {
    options->header.add("letters", "key");
  }
  return finish(*options, err);
}

}  // namespace songentry
