// songexport's work: a song file given a meaning (see tune.h) and written
// in one of several formats.
#ifndef SONGENTRY_EXPORTING_H_
#define SONGENTRY_EXPORTING_H_

#include <string>

#include "base/run_outcome.h"
#include "os/system.h"
#include "score/score_options.h"
#include "score/tune.h"
#include "sound/wav_render.h"

namespace songentry {

enum class ExportFormat {
  kMidi,
  kWav,
  kFlac,
  kMp3,
  kOgg,
  kAbc,
  kSvg,
  kMusicXml
};

struct ExportOptions {
  // The song file; the one songentry writes unless a file is named.
  std::string song_path;
  // The output file, or kStandardOutput.
  std::string out_path;
  ExportFormat format = ExportFormat::kMidi;
  TuneMeaning meaning;
  AudioOptions audio;
  ScoreOptions score;
  // Why the song file's tune header could not be read, if it could not: the
  // run then ends before it starts (kExitFileError).
  std::string header_error;
};

// Whether the format's bytes are not text, and so are not for a terminal.
bool is_binary(ExportFormat format);

// Reads the song file `file` (at options.song_path) and writes the export
// to options.out_path. Every message for the user, notices first, is in
// the outcome's messages.
//
// The notes before any damage in the song file are exported, and the
// damage is reported (kExitIncomplete). A refused note, or a tune that a
// format cannot hold, writes nothing (kExitIncomplete); so does a song
// file that cannot be read or an output that cannot be written
// (kExitFileError). An output that is the song file itself is refused
// (kExitUsage).
//
// When the reader of standard output went away, the outcome's stop signal
// is SIGPIPE, and when a stop signal ended a wait for the song file's lock
// it is that signal; no message is added for SIGPIPE: the program is to
// end as that signal ends it, as the other programs in a pipeline do.
RunOutcome export_song(InputFile& file, const ExportOptions& options);

}  // namespace songentry

#endif  // SONGENTRY_EXPORTING_H_
