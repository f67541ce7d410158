// A tune rendered as sound, through libsndfile: a WAV file of 16-bit PCM, a
// FLAC file of 16-bit samples, an MP3 file (MPEG-1/2 layer III) or an Ogg
// Vorbis file, mono, at a chosen rate, in the voice chosen (see voice.h),
// the samples as tune_render.h makes them, written as the notes are read.
#ifndef SONGENTRY_WAV_RENDER_H_
#define SONGENTRY_WAV_RENDER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "os/system.h"
#include "score/tune.h"
#include "sound/tune_render.h"
#include "sound/voice.h"

namespace songentry {

enum class AudioFormat { kWav, kFlac, kMp3, kOgg };

// Whether the format is encoded with a loss, and takes a quality.
constexpr bool is_lossy(AudioFormat format) {
  return format == AudioFormat::kMp3 || format == AudioFormat::kOgg;
}

inline constexpr int kMinRate = 8000;
inline constexpr int kMaxRate = 192000;
inline constexpr double kDefaultMaxSeconds = 3600;

struct AudioOptions {
  AudioFormat format = AudioFormat::kWav;
  int rate = 44100;  // samples per second
  // The longest tune rendered, in seconds.
  double max_seconds = kDefaultMaxSeconds;
  Voice voice = Voice::kPlucked;
  // MP3 and Ogg: the encoder's quality, 0 (smallest) to 1 (best), as
  // libsndfile's variable-bitrate quality; unset, the library's default.
  std::optional<double> quality;
  // Told once, for a person waiting, when a stream whose header needs the
  // whole tune rendered before its first byte (FLAC, MP3) has rendered for
  // a second; `now` is the clock that measures it. Empty: never told.
  Notify slow_start;
  std::function<std::chrono::steady_clock::time_point()> now =
      std::chrono::steady_clock::now;
};

// Whether the tune `summary` (its counts; see tune_passes.h) can be
// rendered: not longer than the limit, nor (for WAV) than its 4 GiB can
// hold, with no pitch at or above half the rate, which would sound as
// another, at a rate the format has (MP3: 8000 to 48000 in nine steps),
// and (for FLAC, MP3 and Ogg, whose files cannot be empty) not of no
// length.
// If not, *err says why.
bool check_audio(const Tune& tune, const AudioOptions& options,
                 std::string* err);

// What the listener should be told of pitches that no one hears, below
// 20 Hz or above 20 kHz: how many notes have them, the lowest or highest;
// empty when there are none.
std::string inaudible_notice(const Tune& summary);

// Renders the notes `feed` hands over, of the tune `summary`, into the
// file open at descriptor `fd`, which must be a new, seekable file open for
// reading and writing; leaves it open. Every
// read, write and seek of the audio library is checked, and the finished
// file is read back: true only if it holds every frame in the format asked
// for. On failure *err says why, as a reason without the file's name.
// A failure of the feed is told as the feed tells it.
bool render_audio(const Tune& summary, const NoteFeed& feed,
                  const AudioOptions& options, int fd, std::string* err);

// Renders the recording into a stream that cannot seek back (a pipe) as the
// notes are read, the bytes the same as render_audio writes into a file
// (for Ogg, but for the stream's serial number, which the library draws
// anew each time). The header that needs the length comes from the
// summary: a WAV file's sizes directly; a FLAC file's stream information
// (its sample count, frame sizes and the samples' MD5 sum) and an MP3
// file's first frame (the encoder's tag of its length) from a first
// rendering whose bytes are counted, not kept, which options.slow_start is
// told of; an Ogg file needs none, and its bytes go out as they are made.
// A failure of `send` stops it, as told by send; one of the feed as the
// feed tells it.
bool stream_audio(const Tune& summary, const NoteFeed& feed,
                  const AudioOptions& options, const ByteSink& send,
                  std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_WAV_RENDER_H_
