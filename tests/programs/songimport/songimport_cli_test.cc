// songimport's command line, in memory: what each argument list asks for,
// and the message for each mistake.
#include "programs/songimport/songimport_cli.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_line_table.h"

namespace songentry {
namespace {

constexpr CommandLine<ImportOptions> kImportLine = {"songimport",
                                                    parse_import_command_line};

// The options a case of ModeFormatSongAndInput looks at, on one line: the
// mode, "csv" and "force" where set, then the song file and the input,
// quoted (either may be empty or look like an option).
std::string shown(const ImportOptions& options) {
  std::string text = options.mode == ImportMode::kCreate   ? "create"
                     : options.mode == ImportMode::kAppend ? "append"
                                                           : "replace";
  if (options.csv) text += " csv";
  if (options.force) text += " force";
  return text + " '" + options.song_path + "' '" + options.input_path + "'";
}

TEST(ImportCommandLine, ModeFormatSongAndInput) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    std::string options;  // as shown() shows them
    std::string err;
  } cases[] = {
      {{}, Command::kRun, "create 'SONG1.DAT' ''", ""},
      {{"-"}, Command::kRun, "create 'SONG1.DAT' ''", ""},
      {{"--append", "--csv", "in.csv"},
       Command::kRun,
       "append csv 'SONG1.DAT' 'in.csv'",
       ""},
      {{"--replace", "--force", "-o", "G", "--", "-x"},
       Command::kRun,
       "replace force 'G' '-x'",
       ""},
      {{"-oG", "--replace", "--replace"}, Command::kRun, "replace 'G' ''", ""},
      {{"-o", "--csv"}, Command::kRun, "create '--csv' ''", ""},
      {{"x", "--help"}, Command::kHelp, "create 'SONG1.DAT' 'x'", ""},
      {{"--version"}, Command::kVersion, "create 'SONG1.DAT' ''", ""},
      {{"--append", "--replace"},
       Command::kUsageError,
       "append 'SONG1.DAT' ''",
       "--append and --replace cannot be used together"},
      // --force means something only with --replace.
      {{"--force"},
       Command::kUsageError,
       "create force 'SONG1.DAT' ''",
       "--force goes with --replace, to replace a song file that cannot be "
       "locked"},
      {{"--append", "--force", "in.txt"},
       Command::kUsageError,
       "append force 'SONG1.DAT' 'in.txt'",
       "--force goes with --replace, to replace a song file that cannot be "
       "locked"},
      {{"-o"},
       Command::kUsageError,
       "create 'SONG1.DAT' ''",
       "-o needs the name of the song file (see 'songimport --help')"},
      {{"-o", ""},
       Command::kUsageError,
       "create '' ''",
       "-o needs the name of the song file, not an empty one"},
      {{"--lines"},
       Command::kUsageError,
       "create 'SONG1.DAT' ''",
       "unknown option '--lines' (see 'songimport --help')"},
      {{"a", "b\n"},
       Command::kUsageError,
       "create 'SONG1.DAT' 'a'",
       "unexpected argument 'b\\x0A'; songimport reads one input (see "
       "'songimport --help')"},
  };
  expect_parses(kImportLine, cases,
                [](const ImportOptions& options, const Case& c) {
                  EXPECT_EQ(shown(options), c.options);
                });
}

// The options of a MIDI input, and what each mistake in them is told.
TEST(ImportCommandLine, MidiOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    MelodyOptions melody;
    std::string midi_option;
  };
  MelodyOptions all;
  all.octave = 3;
  all.maps = {{'X', 61}, {'\x07', 127}, {'\\', kRest}};
  all.rest_letter = '\\';
  all.unit = DelayUnit::kMilliseconds;
  all.unknown = UnknownPitches::kNearest;
  all.track = 2;
  all.channel = 10;
  MelodyOptions in_key;
  in_key.letters_follow_key = true;
  in_key.key = Key{-1, true};
  MelodyOptions as_rest;
  as_rest.unknown = UnknownPitches::kAsRest;
  as_rest.rest_letter = 'C';
  as_rest.maps = {{'C', kRest}};
  const Case cases[] = {
      {{}, "", {}, ""},
      {{"--octave", "3", "--map", "X=C#4", "--map=\\x07=G9", "--map=\\\\=rest",
        "--rest-letter", "\\\\", "--unit=ms", "--unknown", "nearest", "--track",
        "2", "--channel=10", "--midi"},
       "",
       all,
       "--octave"},
      // A letter mapped to a rest may then be the rest letter.
      {{"--map", "C=rest", "--rest-letter=C", "--unknown=rest"},
       "",
       as_rest,
       "--map"},
      {{"--letters", "key", "--key=Dm"}, "", in_key, "--letters"},
      {{"--letters", "flat"},
       "bad value in '--letters flat'; use key or absolute",
       {},
       ""},
      {{"--key", "D#"},
       "unknown key in '--key D#'; a tonic A to G with # or b, then m for "
       "minor, such as Bb or F#m, with at most 7 sharps or flats",
       {},
       ""},
      // In G major F is F#4, so a rest letter that follows the key is
      // refused as a note's.
      {{"--letters=key", "--key", "G", "--map", "Z=F4", "--rest-letter", "f"},
       "the rest letter 'f' stands for F#5, so its notes would be played; "
       "--rest-letter names another",
       {},
       ""},
      {{"--octave", "8"}, "bad value in '--octave 8'; -1 to 7", {}, ""},
      {{"--map", "XY=C4"},
       "bad value in '--map XY=C4'; L=PITCH, L being a letter other than a "
       "blank and PITCH a name such as C#5 or Bb3, a MIDI note number 0 to "
       "127, or 'rest'",
       {},
       ""},
      {{"--rest-letter", " "},
       "bad value in '--rest-letter  '; one letter other than a blank: a "
       "byte, \\xHH or \\\\",
       {},
       ""},
      {{"--track=0"},
       "bad value in '--track 0'; a track number, 1 to 65535",
       {},
       ""},
      {{"--unit", "s"}, "bad value in '--unit s'; use beats or ms", {}, ""},
      {{"--tempo", "90"},
       "unknown option '--tempo' (see 'songimport --help')",
       {},
       ""},
  };
  for (const Case& c : cases) {
    const Parsed<ImportOptions> parsed = kImportLine(c.args);
    SCOPED_TRACE(parsed.line);
    EXPECT_TRUE(settled(
        parsed, c.err.empty() ? Command::kRun : Command::kUsageError, c.err));
    if (!c.err.empty()) continue;
    const ImportOptions& options = parsed.options;
    EXPECT_EQ(options.melody.octave, c.melody.octave);
    EXPECT_EQ(options.melody.maps, c.melody.maps);
    EXPECT_EQ(options.melody.rest_letter, c.melody.rest_letter);
    EXPECT_EQ(options.melody.unit, c.melody.unit);
    EXPECT_EQ(options.melody.unknown, c.melody.unknown);
    EXPECT_EQ(options.melody.track, c.melody.track);
    EXPECT_EQ(options.melody.channel, c.melody.channel);
    EXPECT_EQ(options.midi_option, c.midi_option);
    EXPECT_EQ(options.melody.letters_follow_key, c.melody.letters_follow_key);
    ASSERT_EQ(options.melody.key.has_value(), c.melody.key.has_value());
    if (c.melody.key) {
      EXPECT_EQ(options.melody.key->fifths, c.melody.key->fifths);
      EXPECT_EQ(options.melody.key->minor, c.melody.key->minor);
    }
  }
}

}  // namespace
}  // namespace songentry
