// songplay's work: a song file's tune (see tune.h) rendered in a voice
// (voice.h) and played on a sound device as it is rendered, one block of
// samples at a time, so that the sound starts at once and memory stays the
// same for a tune of any length.
#ifndef SONGENTRY_PLAYING_H_
#define SONGENTRY_PLAYING_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/run_outcome.h"
#include "os/pcm_sink.h"
#include "os/system.h"
#include "score/tune.h"
#include "sound/voice.h"

namespace songentry {

inline constexpr char kDefaultDevice[] = "default";
inline constexpr int kPlayRate = 44100;
// Samples rendered and written at a time: 23 ms at kPlayRate, the longest
// a stop signal waits.
inline constexpr size_t kPlayBlockFrames = 1024;

struct PlayOptions {
  // The song file; the one songentry writes unless a file is named.
  std::string song_path;
  std::string device = kDefaultDevice;
  TuneMeaning meaning;
  Voice voice = Voice::kPlucked;
  // Why the song file's tune header could not be read, if it could not: the
  // run then ends before it starts (kExitFileError).
  std::string header_error;
};

// Where the status line goes: a terminal. Writes are not checked: the line
// is a courtesy, and the sound goes on without it.
class StatusOutput {
 public:
  virtual ~StatusOutput() = default;
  virtual void write(std::string_view text) = 0;
};

// Opens the sound device; null with *err set to the device's reason.
using OpenPcm = std::function<std::unique_ptr<PcmSink>(
    const std::string& device, int rate, std::string* err)>;

// The status line's text while note `number` of the `count` that sound
// (letter, pitch) is heard, or a rest of that letter (pitch kRest, no
// number shown), `played` of `total` seconds into the tune.
std::string status_text(uint64_t number, uint64_t count, char letter, int pitch,
                        double played, double total);

// What a tune is played through.
struct Playback {
  // Opens the sound device.
  OpenPcm open;
  // When not null, gets the status line, redrawn in place as the tune
  // plays and cleared at the end.
  StatusOutput* status = nullptr;
  // Tells of the stop signals, which must be held meanwhile: one that
  // comes stops the sound at once (the queued samples dropped).
  LockWaiter* stops = nullptr;
  // Gets every message for the user as it arises, one line without the
  // program's name.
  Notify report;
};

// Reads the song file `file` (at options.song_path) and plays its tune
// through `playback`, which reports every message, so that the outcome has
// none left. A stop signal that stopped the sound, or ended a wait for the
// song file's lock, is the outcome's, for the program to end as that
// signal ends it. Otherwise the run ends when the last sample has been
// heard.
//
// The notes before any damage are played, and the damage is reported
// first (kExitIncomplete); a refused note plays nothing (kExitIncomplete);
// a song file that cannot be read, or a device that cannot be opened or
// written, kExitFileError.
RunOutcome play_song(InputFile& file, const PlayOptions& options,
                     const Playback& playback);

}  // namespace songentry

#endif  // SONGENTRY_PLAYING_H_
