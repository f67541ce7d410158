#include "score/tune_header.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/songexport/songexport_cli.h"
#include "programs/songplay/songplay_cli.h"
#include "support/command_line_table.h"

namespace songentry {
namespace {

TEST(TuneHeader, IsTheSongFileNameWithTuneBesideIt) {
  EXPECT_EQ(tune_header_path("SONG1.DAT"), "SONG1.DAT.tune");
  EXPECT_EQ(tune_header_path("songs/reel.dat"), "songs/reel.dat.tune");
  EXPECT_EQ(tune_header_path("/a b/x"), "/a b/x.tune");
  EXPECT_EQ(tune_header_path("-"), std::nullopt);
}

std::string lines_of(const TuneHeader& header) {
  std::string shown;
  for (const TuneHeaderLine& line : header.lines) {
    shown +=
        std::to_string(line.line) + ":" + line.name + "=[" + line.value + "] ";
  }
  return shown;
}

TEST(TuneHeader, ReadsEveryKindOfOptionCommentsAndBlankLines) {
  struct Case {
    const char* text;
    const char* lines;
  };
  const Case cases[] = {
      {"", ""},
      {"# only a comment\n\n   \n\t# another\n", ""},
      // The score's options.
      {"title The Rights of Man\n", "1:title=[The Rights of Man] "},
      {"title   two  inner  blanks\n", "1:title=[  two  inner  blanks] "},
      {"meter 6/8\npickup 0.5\nkey Em\ninstrument 74\nlabel letter\n",
       "1:meter=[6/8] 2:pickup=[0.5] 3:key=[Em] 4:instrument=[74] "
       "5:label=[letter] "},
      // The meaning's options, a map on each of its lines.
      {"tempo 120\nunit ms\noctave 3\nunknown skip\ntranspose +2\n",
       "1:tempo=[120] 2:unit=[ms] 3:octave=[3] 4:unknown=[skip] "
       "5:transpose=[+2] "},
      {"map X=C#5\nmap Y=Bb3\nmap \\x07=rest\n",
       "1:map=[X=C#5] 2:map=[Y=Bb3] 3:map=[\\x07=rest] "},
      // CR LF, trailing blanks, a last line without its line feed, an
      // indented line, a tab after the name.
      {"key G\r\nmeter 3/4  \r\n", "1:key=[G] 2:meter=[3/4] "},
      {"\n# c\n  key D\ntempo\t90", "3:key=[D] 4:tempo=[90] "},
  };
  for (const Case& c : cases) {
    TuneHeader header;
    TuneHeaderError error;
    ASSERT_TRUE(parse_tune_header(c.text, &header, &error))
        << c.text << " -> " << error.line << ": " << error.message;
    EXPECT_EQ(lines_of(header), c.lines) << c.text;
  }
}

TEST(TuneHeader, RefusesABadLineWithItsNumber) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  const char* not_header =
      "' is not an option of a tune header (only what gives a tune its "
      "meaning and its score, such as key, meter, title or map)";
  const Case cases[] = {
      // What only one run's output takes.
      {"key G\nrate 8000\n", 2, "'rate"},
      {"voice sine\n", 1, "'voice"},
      {"max-seconds 10\n", 1, "'max-seconds"},
      {"o out.mid\n", 1, "'o"},
      {"t abc\n", 1, "'t"},
      {"device hw:0\n", 1, "'device"},
      // Unknown names, and the command line's spelling.
      {"# c\n\nkeys G\n", 3, "'keys"},
      {"--key G\n", 1, "'--key"},
      {"Key G\n", 1, "'Key"},
      {"key=G\n", 1, "'key=G"},
  };
  for (const Case& c : cases) {
    TuneHeader header;
    TuneHeaderError error;
    ASSERT_FALSE(parse_tune_header(c.text, &header, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, std::string(c.message) + not_header) << c.text;
  }
  const Case values[] = {
      {"key G\nmeter 5/5\n", 2,
       "bad meter in 'meter 5/5'; N/D, N 1 to 32 beats of the note 1/D, D 1, "
       "2, 4, 8, 16 or 32"},
      {"key H\n", 1,
       "unknown key in 'key H'; a tonic A to G with # or b, then m for minor, "
       "such as Bb or F#m, with at most 7 sharps or flats"},
      {"tempo fast\n", 1,
       "bad tempo in 'tempo fast'; a whole number of beats per minute, 4 to "
       "1000"},
      {"label both\n", 1, "bad label in 'label both'; use letter or pitch"},
      {"unit\n", 1, "'unit' needs a value"},
      {"title\r\n", 1, "'title' needs a value"},
      {"map X=\x1b\n", 1, "bad map in 'map X=\\x1B'"},
  };
  for (const Case& c : values) {
    TuneHeader header;
    TuneHeaderError error;
    ASSERT_FALSE(parse_tune_header(c.text, &header, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message.substr(0, std::string(c.message).size()), c.message)
        << c.text;
  }
}

TEST(TuneHeader, TextReadsBackAsWritten) {
  TuneHeader header;
  header.add("title", "Two\nlines ");
  header.add("key", "F#m");
  header.add("map", "X=C#5");
  header.add("map", "Y=G#4");
  EXPECT_EQ(tune_header_text(header),
            "title Two lines\nkey F#m\nmap X=C#5\nmap Y=G#4\n");
  EXPECT_TRUE(header.has("map"));
  EXPECT_FALSE(header.has("meter"));
  TuneHeader read;
  TuneHeaderError error;
  ASSERT_TRUE(parse_tune_header(tune_header_text(header), &read, &error));
  EXPECT_EQ(lines_of(read),
            "1:title=[Two lines] 2:key=[F#m] 3:map=[X=C#5] "
            "4:map=[Y=G#4] ");
}

// The header files of the tests below, by path.
std::vector<std::pair<std::string, std::string>> g_files;

TuneHeaderFile fake_file(const std::string& path, std::string* text,
                         std::string* err) {
  for (const auto& [name, bytes] : g_files) {
    if (name != path) continue;
    if (bytes == "<unreadable>") {
      *err = "cannot read " + path + ": Permission denied";
      return TuneHeaderFile::kUnreadable;
    }
    *text = bytes;
    return TuneHeaderFile::kRead;
  }
  return TuneHeaderFile::kMissing;
}

TEST(TuneHeader, ReadingHandsEachLineToTheProgram) {
  g_files = {{"a.dat.tune", "key G\n#\nmap X=C5\n"},
             {"bad.tune", "key G\n\ntempo 0\n"},
             {"locked.tune", "<unreadable>"}};
  std::string applied;
  const ApplyHeaderOption apply = [&](std::string_view name,
                                      std::string_view value, std::string*) {
    applied += std::string(name) + " " + std::string(value) + ";";
    return true;
  };
  std::string err;
  EXPECT_EQ(read_tune_header("a.dat", fake_file, apply, &err),
            TuneHeaderRead::kApplied);
  EXPECT_EQ(applied, "--key G;--map X=C5;");
  EXPECT_EQ(read_tune_header("none", fake_file, apply, &err),
            TuneHeaderRead::kNone);
  EXPECT_EQ(read_tune_header("-", fake_file, apply, &err),
            TuneHeaderRead::kNone);
  EXPECT_EQ(read_tune_header("bad", fake_file, apply, &err),
            TuneHeaderRead::kBadLine);
  EXPECT_EQ(err.substr(0, 34), "bad.tune:3: bad tempo in 'tempo 0'");
  EXPECT_EQ(read_tune_header("locked", fake_file, apply, &err),
            TuneHeaderRead::kUnreadable);
  EXPECT_EQ(err, "cannot read locked.tune: Permission denied");
  // A line the program refuses is told at its line too.
  EXPECT_EQ(read_tune_header(
                "a.dat", fake_file,
                [](std::string_view name, std::string_view, std::string* why) {
                  *why = "no " + std::string(name);
                  return name != "--map";
                },
                &err),
            TuneHeaderRead::kBadLine);
  EXPECT_EQ(err, "a.dat.tune:3: no --map");
}

// songexport's and songplay's command lines over the header of SONG1.DAT.
Parsed<ExportOptions> export_with(const std::string& header,
                                  const std::vector<std::string>& args) {
  g_files = {{"SONG1.DAT.tune", header}};
  return CommandLine<ExportOptions>{
      "songexport", [](int argc, const char* const* argv,
                       ExportOptions* options, std::string* err) {
        return parse_export_command_line(argc, argv, false, options, err,
                                         fake_file);
      }}(args);
}

TEST(TuneHeader, TheCommandLineWinsOverItsLine) {
  struct Case {
    const char* header;
    std::vector<std::string> args;
    std::function<void(const ExportOptions&)> check;
  };
  const Case cases[] = {
      {"key G\nmeter 6/8\ntitle Reel\n",
       {"-t", "abc"},
       [](const ExportOptions& o) {
         EXPECT_EQ(key_name(*o.score.key), "G");
         EXPECT_EQ(o.score.meter.beats, 6);
         EXPECT_EQ(o.score.title, "Reel");
       }},
      {"key G\nmeter 6/8\n",
       {"-t", "abc", "--key", "D", "--meter=3/4"},
       [](const ExportOptions& o) {
         EXPECT_EQ(key_name(*o.score.key), "D");
         EXPECT_EQ(o.score.meter.beats, 3);
       }},
      {"tempo 90\nunit ms\ntranspose 2\n",
       {"-t", "abc", "--tempo", "120"},
       [](const ExportOptions& o) {
         EXPECT_EQ(o.meaning.tempo, 120);
         EXPECT_EQ(o.meaning.unit, DelayUnit::kMilliseconds);
         EXPECT_EQ(o.meaning.transpose, 2);
       }},
      // Maps add up, the command line's last: its letter wins, the
      // header's other letters stay.
      {"map X=C5\nmap Y=D5\n",
       {"-t", "abc", "--map", "X=E5"},
       [](const ExportOptions& o) {
         EXPECT_EQ(o.meaning.letters.of('X'), 76);
         EXPECT_EQ(o.meaning.letters.of('Y'), 74);
       }},
      // Letters that follow the header's key, a row of the meaning
      // options' table that the header takes with no word of its own; the
      // command line's key then leads them.
      {"key G\nletters key\n",
       {"-t", "abc"},
       [](const ExportOptions& o) {
         EXPECT_EQ(o.meaning.letters.of('F'), 66);
       }},
      {"key G\nletters key\n",
       {"-t", "abc", "--key", "F"},
       [](const ExportOptions& o) {
         EXPECT_EQ(o.meaning.letters.of('F'), 65);
         EXPECT_EQ(o.meaning.letters.of('B'), 70);
       }},
      {"key G\nletters key\n",
       {"-t", "abc", "--letters", "absolute"},
       [](const ExportOptions& o) {
         EXPECT_EQ(o.meaning.letters.of('F'), 65);
       }},
      // The octave of the header, a map of the command line: both hold.
      {"octave 3\n",
       {"-t", "abc", "--map=Q=C6"},
       [](const ExportOptions& o) {
         EXPECT_EQ(o.meaning.letters.of('C'), 48);
         EXPECT_EQ(o.meaning.letters.of('Q'), 84);
       }},
  };
  for (const Case& c : cases) {
    const Parsed<ExportOptions> parsed = export_with(c.header, c.args);
    ASSERT_TRUE(settled(parsed, Command::kRun, "")) << c.header;
    c.check(parsed.options);
  }
}

TEST(TuneHeader, ABadLineIsAUsageErrorAtItsLine) {
  const Parsed<ExportOptions> bad =
      export_with("key G\n# c\nrate 100\n", {"-t", "abc"});
  EXPECT_EQ(bad.command, Command::kUsageError);
  EXPECT_EQ(bad.err.substr(0, 25), "SONG1.DAT.tune:3: 'rate' ");
  // A pickup the header's meter makes too long is refused as the command
  // line's would be.
  const Parsed<ExportOptions> pickup =
      export_with("meter 2/4\npickup 3\n", {"-t", "abc"});
  EXPECT_EQ(pickup.command, Command::kUsageError);
  // A mistake on the command line is told before the header is read.
  EXPECT_TRUE(settled(export_with("rate 1\n", {"--bad"}), Command::kUsageError,
                      "unknown option '--bad' (see 'songexport --help')"));
  const Parsed<ExportOptions> locked = export_with("<unreadable>", {"-tabc"});
  ASSERT_TRUE(settled(locked, Command::kRun, ""));
  EXPECT_EQ(locked.options.header_error,
            "cannot read SONG1.DAT.tune: Permission denied");
  // Standard input has no header.
  g_files = {{"-.tune", "rate 1\n"}};
  EXPECT_TRUE(
      settled(export_with("rate 1\n", {"-tabc", "-"}), Command::kRun, ""));
}

TEST(TuneHeader, SongplayTakesTheMeaningAndChecksTheScore) {
  const CommandLine<PlayOptions> play = {
      "songplay", [](int argc, const char* const* argv, PlayOptions* options,
                     std::string* err) {
        return parse_play_command_line(argc, argv, options, err, fake_file);
      }};
  g_files = {{"SONG1.DAT.tune", "title T\nkey G\ntempo 90\nmap X=C5\n"}};
  const Parsed<PlayOptions> parsed = play({"--map", "X=D5", "--unit", "ms"});
  ASSERT_TRUE(settled(parsed, Command::kRun, ""));
  EXPECT_EQ(parsed.options.meaning.tempo, 90);
  EXPECT_EQ(parsed.options.meaning.letters.of('X'), 74);
  // The header's key is the one songplay's letters follow.
  g_files = {{"SONG1.DAT.tune", "key D\nletters key\n"}};
  const Parsed<PlayOptions> in_d = play({});
  ASSERT_TRUE(settled(in_d, Command::kRun, ""));
  EXPECT_EQ(in_d.options.meaning.letters.of('C'), 61);
  g_files = {{"SONG1.DAT.tune", "tempo 90\nkey Q\n"}};
  const Parsed<PlayOptions> bad = play({});
  EXPECT_EQ(bad.command, Command::kUsageError);
  EXPECT_EQ(bad.err.substr(0, 40), "SONG1.DAT.tune:2: unknown key in 'key Q'");
}

}  // namespace
}  // namespace songentry
