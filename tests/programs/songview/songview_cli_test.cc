#include "programs/songview/songview_cli.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_line_table.h"

namespace songentry {
namespace {

constexpr CommandLine<ViewOptions> kViewLine = {"songview",
                                                parse_view_command_line};

TEST(ViewCommandLine, DefaultsAndValues) {
  const Parsed<ViewOptions> defaults = kViewLine({});
  ASSERT_TRUE(settled(defaults, Command::kRun, ""));
  EXPECT_EQ(defaults.options.song_path, "SONG1.DAT");
  EXPECT_EQ(defaults.options.port, kDefaultPort);
  EXPECT_FALSE(defaults.options.open);

  const Parsed<ViewOptions> parsed =
      kViewLine({"--port", "0", "--open", "--meter=3/4", "--pickup", "1",
                 "--key", "G", "--title", "Grace", "--tempo", "90", "--octave",
                 "3", "--label", "letter", "tune.dat"});
  ASSERT_TRUE(settled(parsed, Command::kRun, ""));
  const ViewOptions& options = parsed.options;
  EXPECT_EQ(options.port, 0);
  EXPECT_TRUE(options.open);
  EXPECT_EQ(options.score.meter.beats, 3);
  EXPECT_EQ(options.score.pickup, 1);
  ASSERT_TRUE(options.score.key.has_value());
  EXPECT_EQ(options.score.key->fifths, 1);
  EXPECT_EQ(options.score.title, "Grace");
  EXPECT_EQ(options.score.label, RollLabel::kLetter);
  EXPECT_EQ(options.meaning.tempo, 90);
  EXPECT_EQ(options.meaning.letters.of('A'), 57);
  EXPECT_EQ(options.song_path, "tune.dat");
  // --letters key follows --key, wherever it stands, as for songexport.
  const Parsed<ViewOptions> keyed =
      kViewLine({"--letters", "key", "--key", "G"});
  ASSERT_TRUE(settled(keyed, Command::kRun, ""));
  EXPECT_EQ(keyed.options.meaning.letters.of('F'), 66);
  EXPECT_EQ(kViewLine({"--port", "--help"}).command, Command::kUsageError);
  EXPECT_EQ(kViewLine({"--title", "--help"}).command, Command::kRun);
  EXPECT_EQ(kViewLine({"x", "--version"}).command, Command::kVersion);
}

// The tune header's lines come first, the command line's options win over
// them; a bad line is told with its place, a header that cannot be read is
// kept for the page to show.
TEST(ViewCommandLine, TheTuneHeaderUnderTheCommandLine) {
  std::string header_text;
  TuneHeaderFile header_file = TuneHeaderFile::kRead;
  const ReadTuneHeaderFile read = [&](const std::string& path,
                                      std::string* text, std::string* err) {
    EXPECT_EQ(path, "tunes/reel.dat.tune");
    *text = header_text;
    if (header_file == TuneHeaderFile::kUnreadable) {
      *err = "cannot read tunes/reel.dat.tune: Permission denied";
    }
    return header_file;
  };
  const auto parse = [&](std::vector<std::string> args, ViewOptions* options,
                         std::string* err) {
    std::vector<const char*> argv = {"songview"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return parse_view_command_line(static_cast<int>(argv.size()), argv.data(),
                                   options, err, read);
  };
  header_text = "title Header's\nmeter 3/4\nkey D\n";
  ViewOptions options;
  std::string err;
  ASSERT_EQ(parse({"--title", "Mine", "tunes/reel.dat"}, &options, &err),
            Command::kRun)
      << err;
  EXPECT_EQ(options.score.title, "Mine");
  EXPECT_EQ(options.score.meter.beats, 3);
  ASSERT_TRUE(options.score.key.has_value());
  EXPECT_EQ(options.score.key->fifths, 2);

  header_text = "meter 3/5\n";
  ViewOptions bad;
  EXPECT_EQ(parse({"tunes/reel.dat"}, &bad, &err), Command::kUsageError);
  EXPECT_EQ(err.rfind("tunes/reel.dat.tune:1: bad meter", 0), 0U) << err;

  header_file = TuneHeaderFile::kUnreadable;
  ViewOptions unread;
  EXPECT_EQ(parse({"tunes/reel.dat"}, &unread, &err), Command::kRun);
  EXPECT_EQ(unread.header_error,
            "cannot read tunes/reel.dat.tune: Permission denied");
}

TEST(ViewCommandLine, BadArguments) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--port", "65536"},
       "bad port in '--port 65536'; a port number, 0 to 65535, or 0 for a "
       "free one (see 'songview --help')"},
      {{"--port=-1"},
       "bad port in '--port -1'; a port number, 0 to 65535, or 0 for a free "
       "one (see 'songview --help')"},
      {{"--port"}, "option '--port' needs a value (see 'songview --help')"},
      {{"--open=yes"},
       "option '--open' takes no value (see 'songview --help')"},
      {{"-o", "x.svg"}, "unknown option '-o' (see 'songview --help')"},
      {{"--meter", "3/5"},
       "bad meter in '--meter 3/5'; N/D, N 1 to 32 beats of the note 1/D, D 1, "
       "2, 4, 8, 16 or 32 (see 'songview --help')"},
      {{"--pickup", "4"},
       "a pickup of 4 beats is not shorter than a bar of 4/4 (4 beats) (see "
       "'songview --help')"},
      {{"--tempo", "0"},
       "bad tempo in '--tempo 0'; a whole number of beats per minute, 4 to "
       "1000 "
       "(see 'songview "
       "--help')"},
      {{"-"},
       "songview watches a song file by its name, and standard input has "
       "none; name the file (see 'songview --help')"},
      {{"a", "b"},
       "unexpected argument 'b'; songview shows one song file (see 'songview "
       "--help')"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(settled(kViewLine(c.args), Command::kUsageError, c.err));
  }
}

}  // namespace
}  // namespace songentry
