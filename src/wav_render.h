// A tune rendered as sound, through libsndfile: a WAV file of 16-bit PCM or
// a FLAC file of 16-bit samples, mono, at a chosen rate.
//
// Each sounding note is a sine at its pitch's frequency, at half of full
// scale, starting at phase 0, faded in and out over 5 ms (over half the
// note when it is shorter than 10 ms) so that it starts and stops without a
// click. Rests are silence. A note's first and last sample come from its
// exact start and end time, each rounded to the nearest sample, so the
// file's length in samples is exact and nothing drifts along the tune.
#ifndef SONGENTRY_WAV_RENDER_H_
#define SONGENTRY_WAV_RENDER_H_

#include <cstdint>
#include <string>

#include "tune.h"

namespace songentry {

enum class AudioFormat { kWav, kFlac };

inline constexpr int kMinRate = 8000;
inline constexpr int kMaxRate = 192000;
inline constexpr double kDefaultMaxSeconds = 3600;

struct AudioOptions {
  AudioFormat format = AudioFormat::kWav;
  int rate = 44100;  // samples per second
  // The longest tune rendered, in seconds.
  double max_seconds = kDefaultMaxSeconds;
};

// The first and last-plus-one sample of a stretch of the tune.
int64_t sample_at(const Tune& tune, double beats, int rate);

// Whether the tune can be rendered: not longer than the limit, nor (for
// WAV) than its 4 GiB can hold, and with no pitch at or above half the
// rate, which would sound as another. If not, *err says why.
bool check_audio(const Tune& tune, const AudioOptions& options,
                 std::string* err);

// Renders the tune into the file open at descriptor `fd`, which must be a
// new, seekable file open for reading and writing; leaves it open. Every
// read, write and seek of the audio library is checked, and the finished
// file is read back: true only if it holds every frame in the format asked
// for. On failure *err says why, as a reason without the file's name.
bool render_audio(const Tune& tune, const AudioOptions& options, int fd,
                  std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_WAV_RENDER_H_
