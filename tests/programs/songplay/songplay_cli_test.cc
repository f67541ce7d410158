#include "programs/songplay/songplay_cli.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_cli.h"

namespace songentry {
namespace {

Command parse(std::vector<const char*> args, PlayOptions* options,
              std::string* err) {
  args.insert(args.begin(), "songplay");
  return parse_play_command_line(static_cast<int>(args.size()), args.data(),
                                 options, err);
}

TEST(PlayCommandLine, DefaultsAndValues) {
  PlayOptions options;
  std::string err;
  ASSERT_EQ(parse({}, &options, &err), Command::kRun) << err;
  EXPECT_EQ(options.song_path, "SONG1.DAT");
  EXPECT_EQ(options.device, "default");
  EXPECT_EQ(options.voice, Voice::kPlucked);
  EXPECT_EQ(options.meaning.letters.of('A'), 69);

  ASSERT_EQ(parse({"--device", "hw:1", "--voice=sine", "--octave", "3", "--map",
                   "H=C5", "--tempo=120", "--unit", "ms", "--transpose", "+2",
                   "--unknown", "skip", "--", "-song"},
                  &options, &err),
            Command::kRun)
      << err;
  EXPECT_EQ(options.device, "hw:1");
  EXPECT_EQ(options.voice, Voice::kSine);
  EXPECT_EQ(options.meaning.letters.of('A'), 57);
  EXPECT_EQ(options.meaning.letters.of('H'), 72);
  EXPECT_EQ(options.meaning.tempo, 120);
  EXPECT_EQ(options.meaning.unit, DelayUnit::kMilliseconds);
  EXPECT_EQ(options.meaning.transpose, 2);
  EXPECT_EQ(options.meaning.unknown, UnknownLetters::kSkip);
  EXPECT_EQ(options.song_path, "-song");

  EXPECT_EQ(parse({"--device", "--help"}, &options, &err), Command::kRun);
  EXPECT_EQ(options.device, "--help");
  EXPECT_EQ(parse({"x", "--version"}, &options, &err), Command::kVersion);
}

// A bad meaning is told in songexport's words, with the program's own
// pointer to its help.
TEST(PlayCommandLine, BadMeaningsAreToldAsSongexportTellsThem) {
  const std::vector<std::vector<const char*>> bad = {
      {"--tempo", "0"},  {"--unit", "s"},       {"--octave", "9"},
      {"--map", "H=H9"}, {"--unknown", "drop"}, {"--transpose", "49"},
      {"--tempo"},       {"--octave=x"},        {"--map=="},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    PlayOptions play;
    std::string play_err;
    EXPECT_EQ(parse(args, &play, &play_err), Command::kUsageError);
    std::vector<const char*> export_args = {"songexport", "-o", "t.mid"};
    export_args.insert(export_args.end(), args.begin(), args.end());
    ExportOptions exported;
    std::string export_err;
    EXPECT_EQ(parse_export_command_line(static_cast<int>(export_args.size()),
                                        export_args.data(), false, &exported,
                                        &export_err),
              Command::kUsageError);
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
    std::vector<const char*> args;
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
    PlayOptions options;
    std::string err;
    EXPECT_EQ(parse(c.args, &options, &err), Command::kUsageError);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace songentry
