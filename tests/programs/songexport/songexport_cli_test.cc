#include "programs/songexport/songexport_cli.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/export_command_lines.h"
#include "support/command_line_table.h"

namespace songentry {
namespace {

TEST(ExportCommandLine, Defaults) {
  const Parsed<ExportOptions> parsed = kExportLine({"-o", "out.mid"});
  ASSERT_TRUE(settled(parsed, Command::kRun, ""));
  const ExportOptions& options = parsed.options;
  EXPECT_EQ(options.song_path, "SONG1.DAT");
  EXPECT_EQ(options.out_path, "out.mid");
  EXPECT_EQ(options.format, ExportFormat::kMidi);
  EXPECT_EQ(options.meaning.tempo, 60);
  EXPECT_EQ(options.meaning.unit, DelayUnit::kBeats);
  EXPECT_EQ(options.meaning.unknown, UnknownLetters::kAsRest);
  EXPECT_EQ(options.meaning.letters.of('C'), 60);
  EXPECT_EQ(options.audio.rate, 44100);
  EXPECT_EQ(options.audio.max_seconds, 3600);
}

TEST(ExportCommandLine, FormatFromExtensionOrForced) {
  struct Case {
    std::vector<std::string> args;
    ExportFormat format;
  };
  const Case cases[] = {
      {{"-o", "a.mid"}, ExportFormat::kMidi},
      {{"-o", "a.MIDI"}, ExportFormat::kMidi},
      {{"-o", "dir.x/a.wav"}, ExportFormat::kWav},
      {{"-o", "a.flac"}, ExportFormat::kFlac},
      {{"-o", "a.MP3"}, ExportFormat::kMp3},
      {{"-o", "a.ogg"}, ExportFormat::kOgg},
      {{"-t", "mp3", "-o", "a.out"}, ExportFormat::kMp3},
      {{"-oa.abc"}, ExportFormat::kAbc},
      {{"-o", "a.Svg"}, ExportFormat::kSvg},
      {{"-o", "a.musicxml"}, ExportFormat::kMusicXml},
      {{"-o", "a.XML"}, ExportFormat::kMusicXml},
      {{"-t", "musicxml"}, ExportFormat::kMusicXml},
      {{"-o", "a.mid", "-t", "abc"}, ExportFormat::kAbc},
      {{"-o", "tune", "-tsvg"}, ExportFormat::kSvg},
      {{"-t", "abc"}, ExportFormat::kAbc},
      {{"-o", "-", "-t", "svg"}, ExportFormat::kSvg},
  };
  for (const Case& c : cases) {
    const Parsed<ExportOptions> parsed = kExportLine(c.args);
    ASSERT_TRUE(settled(parsed, Command::kRun, ""));
    EXPECT_EQ(parsed.options.format, c.format) << parsed.line;
  }
}

TEST(ExportCommandLine, ValuesInBothSpellings) {
  const Parsed<ExportOptions> parsed =
      kExportLine({"--tempo",   "120",         "--unit=ms",   "--octave",
                   "3",         "--map=X=C#5", "--map",       "\\x07=rest",
                   "--map",     "\\\\=60",     "--map",       "C=Bb3",
                   "--unknown", "error",       "--rate=8000", "--max-seconds",
                   "7200.5",    "-t",          "wav",         "-o",
                   "x",         "--",          "-song"});
  ASSERT_TRUE(settled(parsed, Command::kRun, ""));
  const ExportOptions& options = parsed.options;
  EXPECT_EQ(options.meaning.tempo, 120);
  EXPECT_EQ(options.meaning.unit, DelayUnit::kMilliseconds);
  EXPECT_EQ(options.meaning.letters.of('D'), 50);  // octave 3
  EXPECT_EQ(options.meaning.letters.of('d'), 62);
  EXPECT_EQ(options.meaning.letters.of('X'), 73);
  EXPECT_EQ(options.meaning.letters.of('\x07'), kRest);
  EXPECT_EQ(options.meaning.letters.of('\\'), 60);
  EXPECT_EQ(options.meaning.letters.of('C'), 58);  // the map wins
  EXPECT_EQ(options.meaning.unknown, UnknownLetters::kError);
  EXPECT_EQ(options.audio.rate, 8000);
  EXPECT_EQ(options.audio.max_seconds, 7200.5);
  EXPECT_EQ(options.audio.format, AudioFormat::kWav);
  EXPECT_EQ(options.song_path, "-song");
}

// --help wins over a mistake beside it, but a value is not an option: the
// options that take a value take the next argument whatever it is.
TEST(ExportCommandLine, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    const char* err;
    const char* out = "--help";  // the output of a run
  };
  const Case cases[] = {
      {{"--tempo", "0", "--help"}, Command::kHelp, ""},
      {{"--tempo", "0", "-h"}, Command::kHelp, ""},
      {{"-t", "abc", "-o", "-h"}, Command::kRun, "", "-h"},
      {{"-t", "abc", "--title", "-h", "-o--help"}, Command::kRun, ""},
      {{"-o", "x.mid", "--help"}, Command::kHelp, ""},
      {{"--version", "-o", "a.mp3"}, Command::kVersion, ""},
      {{"-t", "abc", "-o", "--help"}, Command::kRun, ""},
      {{"-t", "abc", "--map", "--version"},
       Command::kUsageError,
       "bad map in '--map --version'"},
      {{"-t", "abc", "--tempo", "--help"},
       Command::kUsageError,
       "bad tempo in '--tempo --help'"},
      {{"-t", "abc", "--tempo=--help"},
       Command::kUsageError,
       "bad tempo in '--tempo --help'"},
      {{"-o--help", "-t", "abc"}, Command::kRun, ""},
  };
  for (const Case& c : cases) {
    const Parsed<ExportOptions> parsed = kExportLine(c.args);
    SCOPED_TRACE(parsed.line);
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.err.substr(0, std::string(c.err).size()), c.err);
    if (c.command == Command::kRun) {
      EXPECT_EQ(parsed.options.out_path, c.out);
    }
  }
}

// The ranges and defaults the usage text gives are the ones the options
// take (the messages for values outside them are in BadArguments).
TEST(ExportCommandLine, UsageGivesTheLimits) {
  const std::string usage = kExportProgram.usage();
  const std::string lines[] = {
      "  --tempo BPM       beats per minute, 4 to 1000 (default 60)\n",
      "  --octave N        the octave of A to G, -1 to 7 (default 4);\n",
      "a MIDI note number 0 to 127, or\n",
      std::string(
          "  --rate HZ         audio samples per second, 8000 to 192000 "
          "(default\n") +
          "                    44100)\n",
      "  --max-seconds S   the longest audio written (default 3600)\n",
      "By default A to G are the notes of octave 4 (",
  };
  for (const std::string& line : lines) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(usage.find('{'), std::string::npos) << usage;
  EXPECT_TRUE(settled(
      kExportLine({"-t", "wav", "--tempo=4", "--octave=-1", "--rate=192000"}),
      Command::kRun, ""));
  EXPECT_TRUE(settled(
      kExportLine({"-t", "wav", "--tempo=1000", "--octave=7", "--rate=8000"}),
      Command::kRun, ""));
}

TEST(ExportCommandLine, BadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
    bool terminal = false;
  };
  const Case cases[] = {
      {{}, "writing to standard output needs -t FORMAT"},
      {{"-o", "-"}, "writing to standard output needs -t FORMAT"},
      {{"-o", "a.wma"},
       "cannot tell the format of 'a.wma' from its extension; name it with -t"},
      {{"-o", "a.d/tune"},
       "cannot tell the format of 'a.d/tune' from its extension; name it "
       "with -t"},
      {{"-t", "aac"},
       "unknown format in '-t aac'; use midi, wav, flac, mp3, ogg, abc, "
       "musicxml or svg"},
      {{"-t", "ogg"},
       "standard output is a terminal; write the binary format to a file "
       "with -o, or redirect it",
       true},
      {{"-o", "a.flac", "--quality", "0.5"},
       "--quality is for MP3 and Ogg files only"},
      {{"-t", "midi"},
       "standard output is a terminal; write the binary format to a file "
       "with -o, or redirect it",
       true},
      {{"-t", "wav", "-o", "-"},
       "standard output is a terminal; write the binary format to a file "
       "with -o, or redirect it",
       true},
      {{"-t", "abc", "--tempo", "3"},
       "bad tempo in '--tempo 3'; a whole number of beats per minute, 4 to "
       "1000"},
      {{"-t", "abc", "--tempo", "1001"},
       "bad tempo in '--tempo 1001'; a whole number of beats per minute, 4 "
       "to 1000"},
      {{"-t", "abc", "--tempo=60.5"},
       "bad tempo in '--tempo 60.5'; a whole number of beats per minute, 4 "
       "to 1000"},
      {{"-t", "abc", "--octave", "8"}, "bad octave in '--octave 8'; -1 to 7"},
      {{"-t", "abc", "--unit", "s"}, "bad unit in '--unit s'; use beats or ms"},
      {{"-t", "abc", "--unknown", "drop"},
       "bad value in '--unknown drop'; use rest, skip or error"},
      {{"-t", "wav", "--rate", "7999"},
       "bad rate in '--rate 7999'; samples per second, 8000 to 192000"},
      {{"-t", "wav", "--max-seconds", "0"},
       "bad limit in '--max-seconds 0'; a number of seconds above 0"},
      {{"-t", "wav", "--max-seconds", "inf"},
       "bad limit in '--max-seconds inf'; a number of seconds above 0"},
      {{"-t", "abc", "--transpose", "49"},
       "bad transposition in '--transpose 49'; a whole number of semitones, "
       "-48 to 48"},
      {{"-t", "abc", "--transpose", "+-3"},
       "bad transposition in '--transpose +-3'; a whole number of semitones, "
       "-48 to 48"},
      {{"-t", "abc", "--transpose", "+12"}, ""},
      {{"-t", "abc", "--meter", "3/6"},
       "bad meter in '--meter 3/6'; N/D, N 1 to 32 beats of the note 1/D, D "
       "1, 2, 4, 8, 16 or 32"},
      {{"-t", "abc", "--key", "D#"},
       "unknown key in '--key D#'; a tonic A to G with # or b, then m for "
       "minor, such as Bb or F#m, with at most 7 sharps or flats"},
      {{"-t", "abc", "--instrument", "0"},
       "bad instrument in '--instrument 0'; a General MIDI program number, 1 "
       "to 128"},
      {{"-t", "svg", "--label", "name"},
       "bad label in '--label name'; use letter or pitch"},
      {{"-t", "abc", "--pickup", "-1"},
       "bad pickup in '--pickup -1'; a number of beats, 0 or more and less "
       "than a bar"},
      {{"-t", "abc", "--meter", "3/4", "--pickup", "3"},
       "a pickup of 3 beats is not shorter than a bar of 3/4 (3 beats)"},
      {{"-t", "abc", "--meter", "6/8", "--pickup", "2.5"}, ""},
      // A score shows the pickup to 1/32 of a beat: one that rounds to a
      // whole bar or to nothing would vanish from it.
      {{"-t", "abc", "--pickup", "3.99"},
       "a pickup of 3.99 beats is not shorter than a bar of 4/4 (4 beats) "
       "once rounded to 1/32 of a beat"},
      {{"-t", "abc", "--pickup", "0.001"},
       "a pickup of 0.001 beats rounds to none: a score shows lengths to "
       "1/32 of a beat"},
      {{"-t", "abc", "--pickup", "3.98"}, ""},
      {{"-t", "abc", "--pickup", "0.02"}, ""},
      {{"-t", "abc", "--pickup", "0"}, ""},
      {{"-t", "abc", "--title", ""}, ""},
      {{"-t", "abc", "--tempo"}, "option '--tempo' needs a value"},
      {{"-t", "abc", "--bogus"}, "unknown option '--bogus'"},
      {{"-t", "abc", "-x"}, "unknown option '-x'"},
      {{"-t", "abc", "a", "b"},
       "unexpected argument 'b'; songexport reads one song file"},
      {{"-t", "abc", "\x1B[2J"}, ""},  // a file name, taken as given
  };
  const char* bad_maps[] = {"X",     "X=",   "=C4",   "XY=C4",   "X=H4",
                            "X=128", "X=c4", "\\=C4", "\\x0=C4", "\\xZZ=C4"};
  for (const Case& c : cases) {
    const Parsed<ExportOptions> parsed =
        (c.terminal ? kExportLineAtTerminal : kExportLine)(c.args);
    if (*c.err == '\0') {
      EXPECT_EQ(parsed.command, Command::kRun) << parsed.line;
      continue;
    }
    EXPECT_TRUE(settled(parsed, Command::kUsageError,
                        std::string(c.err) + " (see 'songexport --help')"));
  }
  for (const char* map : bad_maps) {
    const Parsed<ExportOptions> parsed =
        kExportLine({"-t", "abc", "--map", map});
    SCOPED_TRACE(parsed.line);
    EXPECT_EQ(parsed.command, Command::kUsageError);
    EXPECT_EQ(parsed.err.rfind("bad map in '--map ", 0), 0u) << parsed.err;
  }
  // Outside bytes in a message are escaped.
  EXPECT_EQ(kExportLine({"--\x1B[2J"}).err,
            "unknown option '--\\x1B[2J' (see 'songexport --help')");
  // A text format may go to a terminal.
  EXPECT_EQ(kExportLineAtTerminal({"-t", "svg"}).command, Command::kRun);
}

}  // namespace
}  // namespace songentry
