#include "programs/songplay/songplay_cli.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/export_command_lines.h"
#include "programs/songexport/songexport_cli.h"
#include "support/command_line_table.h"

namespace songentry {
namespace {

constexpr CommandLine<PlayOptions> kPlayLine = {"songplay",
                                                parse_play_command_line};

TEST(PlayCommandLine, DefaultsAndValues) {
  const Parsed<PlayOptions> defaults = kPlayLine({});
  ASSERT_TRUE(settled(defaults, Command::kRun, ""));
  EXPECT_EQ(defaults.options.song_path, "SONG1.DAT");
  EXPECT_EQ(defaults.options.device, "default");
  EXPECT_EQ(defaults.options.voice, Voice::kPlucked);
  EXPECT_EQ(defaults.options.meaning.letters.of('A'), 69);

  const Parsed<PlayOptions> parsed =
      kPlayLine({"--device", "hw:1", "--voice=sine", "--octave", "3", "--map",
                 "H=C5", "--tempo=120", "--unit", "ms", "--transpose", "+2",
                 "--unknown", "skip", "--", "-song"});
  ASSERT_TRUE(settled(parsed, Command::kRun, ""));
  const PlayOptions& options = parsed.options;
  EXPECT_EQ(options.device, "hw:1");
  EXPECT_EQ(options.voice, Voice::kSine);
  EXPECT_EQ(options.meaning.letters.of('A'), 57);
  EXPECT_EQ(options.meaning.letters.of('H'), 72);
  EXPECT_EQ(options.meaning.tempo, 120);
  EXPECT_EQ(options.meaning.unit, DelayUnit::kMilliseconds);
  EXPECT_EQ(options.meaning.transpose, 2);
  EXPECT_EQ(options.meaning.unknown, UnknownLetters::kSkip);
  EXPECT_EQ(options.song_path, "-song");

  // Letters that follow the key take it from --key, given before or after.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--letters", "key", "--key", "G"}, {"--key=Em", "--letters=key"}}) {
    const Parsed<PlayOptions> in_g = kPlayLine(args);
    ASSERT_TRUE(settled(in_g, Command::kRun, ""));
    EXPECT_EQ(in_g.options.meaning.letters.of('F'), 66);
    EXPECT_EQ(in_g.options.meaning.letters.of('C'), 60);
  }
  const Parsed<PlayOptions> key_only = kPlayLine({"--key", "G"});
  ASSERT_TRUE(settled(key_only, Command::kRun, ""));
  EXPECT_EQ(key_only.options.meaning.letters.of('F'), 65);

  const Parsed<PlayOptions> named = kPlayLine({"--device", "--help"});
  EXPECT_EQ(named.command, Command::kRun);
  EXPECT_EQ(named.options.device, "--help");
  const Parsed<PlayOptions> named_h = kPlayLine({"--device", "-h", "-"});
  EXPECT_EQ(named_h.command, Command::kRun);
  EXPECT_EQ(named_h.options.device, "-h");
  EXPECT_EQ(named_h.options.song_path, "-");
  EXPECT_EQ(kPlayLine({"x", "--version"}).command, Command::kVersion);
}

// A bad meaning is told in songexport's words, with the program's own
// pointer to its help.
TEST(PlayCommandLine, BadMeaningsAreToldAsSongexportTellsThem) {
  const std::vector<std::vector<std::string>> bad = {
      {"--tempo", "0"},      {"--unit", "s"},
      {"--octave", "9"},     {"--map", "H=H9"},
      {"--unknown", "drop"}, {"--transpose", "49"},
      {"--tempo"},           {"--octave=x"},
      {"--map=="},           {"--letters", "sharp"},
      {"--key", "H"},        {"--letters"},
  };
  for (const auto& args : bad) {
    const Parsed<PlayOptions> played = kPlayLine(args);
    SCOPED_TRACE(played.line);
    EXPECT_EQ(played.command, Command::kUsageError);
    const std::string& play_err = played.err;
    std::vector<std::string> export_args = {"-o", "t.mid"};
    export_args.insert(export_args.end(), args.begin(), args.end());
    const Parsed<ExportOptions> exported = kExportLine(export_args);
    EXPECT_EQ(exported.command, Command::kUsageError);
    const std::string& export_err = exported.err;
    const std::string tail = " (see 'songplay --help')";
    ASSERT_GT(play_err.size(), tail.size());
    EXPECT_EQ(play_err.substr(play_err.size() - tail.size()), tail);
    EXPECT_EQ(play_err.substr(0, play_err.size() - tail.size()) +
                  " (see 'songexport --help')",
              export_err);
  }
}

TEST(PlayCommandLine, BadArguments) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-o", "x"}, "unknown option '-o' (see 'songplay --help')"},
      {{"--voice", "organ"},
       "bad voice in '--voice organ'; use plucked or sine (see 'songplay "
       "--help')"},
      {{"--device="},
       "empty device in '--device '; an ALSA PCM name such as default or hw:0 "
       "(see 'songplay --help')"},
      {{"a", "b"},
       "unexpected argument 'b'; songplay plays one song file (see 'songplay "
       "--help')"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(settled(kPlayLine(c.args), Command::kUsageError, c.err));
  }
}

}  // namespace
}  // namespace songentry
