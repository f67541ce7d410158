// songimport's command line:
// [--append | --replace] [--csv | --midi | --abc] [--tune N|TITLE]
// [--force] [-o SONG]
// [--octave N] [--map L=PITCH]... [--letters key|absolute] [--key KEY]
// [--rest-letter L] [--unit beats|ms]
// [--unknown error|nearest|rest] [--track N] [--channel N]
// [--keep-gaps] [--quantize[=1/N]]
// [--title TEXT] [--meter N/D] [--pickup BEATS]
// [--instrument N] [--label letter|pitch] [--] [INPUT],
// or --help, --version. A long option's value follows it as the next
// argument or after '='.
#ifndef SONGENTRY_SONGIMPORT_CLI_H_
#define SONGENTRY_SONGIMPORT_CLI_H_

#include <string>

#include "abc/abc_reader.h"
#include "base/command_line.h"
#include "midi/midi_melody.h"
#include "score/tune_header.h"

namespace songentry {

enum class ImportMode {
  kCreate,   // into a missing or empty song file only
  kAppend,   // after the notes of the song file
  kReplace,  // in place of the song file
};

struct ImportOptions {
  ImportMode mode = ImportMode::kCreate;
  bool csv = false;  // the input is songlist --csv's
  // The input is a Standard MIDI File; one that starts with "MThd" is taken
  // as one without it, unless csv is set.
  bool midi = false;
  // The input is ABC; one whose first line past comments is X: is taken as
  // ABC without it, unless csv or midi is set.
  bool abc = false;
  // Which tune of an ABC file (--tune); by default its only one.
  AbcChoice tune;
  MelodyOptions melody;
  // --unknown was given: pitches without a letter go as it says, and get
  // no free letter.
  bool unknown_given = false;
  // --letters was given: without it a MIDI input's letters follow its key.
  bool letters_given = false;
  // The first option given that only a MIDI input takes, as written: a
  // text input refuses it.
  std::string midi_option;
  bool force = false;  // replace even without locks
  // The song file; the one songentry writes unless -o names one.
  std::string song_path;
  // The text; empty for standard input (also named "-").
  std::string input_path;
  // The tune header written with a new or replaced song file
  // (score/tune_header.h): the score options given, in order, and what an
  // import learns of the tune. Empty, no header is written and the one
  // there is left as it is.
  TuneHeader header;
};

// Reads the arguments after the program name into *options. On kUsageError,
// *err says what is wrong.
Command parse_import_command_line(int argc, const char* const* argv,
                                  ImportOptions* options, std::string* err);

extern const ProgramTexts kImportProgram;

}  // namespace songentry

#endif  // SONGENTRY_SONGIMPORT_CLI_H_
