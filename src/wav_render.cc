#include "wav_render.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace songentry {
namespace {

constexpr double kAmplitude = 0.5 * 32767;
constexpr double kFadeSeconds = 0.005;
constexpr int64_t kWavHeaderSize = 44;
constexpr int64_t kWavMaxBytes = 0xFFFFFFFF;
constexpr size_t kBlockFrames = 65536;

// Collects samples and writes them in blocks.
class SampleSink {
 public:
  explicit SampleSink(SNDFILE* file) : file_(file) {
    block_.reserve(kBlockFrames);
  }

  bool put(int16_t sample) {
    block_.push_back(sample);
    return block_.size() < kBlockFrames || flush();
  }
  bool silence(int64_t frames) {
    for (int64_t i = 0; i < frames; ++i) {
      if (!put(0)) return false;
    }
    return true;
  }
  bool flush() {
    const auto count = static_cast<sf_count_t>(block_.size());
    const bool ok = sf_write_short(file_, block_.data(), count) == count;
    block_.clear();
    return ok;
  }

 private:
  SNDFILE* file_;
  std::vector<int16_t> block_;
};

bool render_note(int pitch, int64_t frames, int rate, SampleSink* sink) {
  const double step =
      2 * std::numbers::pi * pitch_frequency(pitch) / static_cast<double>(rate);
  const double fade =
      std::min(kFadeSeconds * rate, static_cast<double>(frames) / 2.0);
  for (int64_t i = 0; i < frames; ++i) {
    const double position = static_cast<double>(i) + 0.5;
    const double gain =
        std::min({1.0, position / fade,
                  (static_cast<double>(frames) - position) / fade});
    const double value =
        kAmplitude * gain * std::sin(step * static_cast<double>(i));
    if (!sink->put(static_cast<int16_t>(std::lround(value)))) return false;
  }
  return true;
}

}  // namespace

int64_t sample_at(const Tune& tune, double beats, int rate) {
  return std::llround(tune.seconds(beats) * rate);
}

bool check_audio(const Tune& tune, const AudioOptions& options,
                 std::string* err) {
  const double seconds = tune.seconds(tune.end);
  if (seconds > options.max_seconds) {
    *err = "the tune lasts " + std::to_string(std::llround(seconds)) +
           " seconds, more than the limit of " +
           std::to_string(std::llround(options.max_seconds)) +
           " (see --max-seconds)";
    return false;
  }
  const int64_t frames = sample_at(tune, tune.end, options.rate);
  if (options.format == AudioFormat::kWav &&
      frames * 2 > kWavMaxBytes - kWavHeaderSize) {
    *err = "the tune is too long for a WAV file, which holds at most 4 GiB";
    return false;
  }
  const auto too_high =
      std::ranges::find_if(tune.notes, [&](const TuneNote& note) {
        return note.pitch != kRest &&
               pitch_frequency(note.pitch) * 2 >= options.rate;
      });
  if (too_high == tune.notes.end()) return true;
  *err = "the pitch " + pitch_name(too_high->pitch) + " is too high for " +
         std::to_string(options.rate) + " samples per second (see --rate)";
  return false;
}

bool render_audio(const Tune& tune, const AudioOptions& options, int fd,
                  std::string* err) {
  SF_INFO info = {};
  info.samplerate = options.rate;
  info.channels = 1;
  info.format =
      (options.format == AudioFormat::kWav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) |
      SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    *err = sf_strerror(nullptr);
    return false;
  }
  SampleSink sink(file);
  int64_t written = 0;
  bool ok = true;
  for (const TuneNote& note : tune.notes) {
    if (note.pitch == kRest) continue;
    const int64_t start = sample_at(tune, note.start, options.rate);
    const int64_t end = sample_at(tune, note.end, options.rate);
    ok = sink.silence(start - written) &&
         render_note(note.pitch, end - start, options.rate, &sink);
    if (!ok) break;
    written = end;
  }
  if (ok) {
    ok = sink.silence(sample_at(tune, tune.end, options.rate) - written) &&
         sink.flush();
  }
  if (!ok) *err = sf_strerror(file);
  const int closed = sf_close(file);
  if (closed != 0 && ok) {
    *err = sf_error_number(closed);
    ok = false;
  }
  return ok;
}

}  // namespace songentry
