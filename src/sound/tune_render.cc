#include "sound/tune_render.h"

#include <algorithm>
#include <cmath>

namespace songentry {
namespace {

// Collects samples and hands them on in blocks.
class Blocks {
 public:
  Blocks(SampleSink& sink, size_t size) : sink_(sink), size_(size) {
    block_.reserve(size);
  }

  bool put(int16_t sample, std::string* err) {
    block_.push_back(sample);
    return block_.size() < size_ || flush(err);
  }
  bool silence(int64_t frames, std::string* err) {
    for (int64_t i = 0; i < frames; ++i) {
      if (!put(0, err)) return false;
    }
    return true;
  }
  bool flush(std::string* err) {
    if (block_.empty()) return true;
    const bool ok = sink_.write(block_, err);
    block_.clear();
    return ok;
  }

 private:
  SampleSink& sink_;
  size_t size_;
  std::vector<int16_t> block_;
};

}  // namespace

int64_t sample_at(const Tune& tune, double beats, int rate) {
  return std::llround(tune.seconds(beats) * rate);
}

bool render_tune(
    const Tune& summary, const NoteFeed& feed, const RenderOptions& options,
    SampleSink& sink, std::string* err,
    const std::function<void(const TuneNote&, int64_t first)>& each_note) {
  Blocks blocks(sink, options.block_frames);
  int64_t written = 0;
  const int rate = options.rate;
  const bool fed = feed(
      [&](const TuneNote& note, std::string* why) {
        const int64_t start = sample_at(summary, note.start, rate);
        if (each_note) each_note(note, start);
        if (note.pitch == kRest) return true;
        const int64_t end = sample_at(summary, note.end, rate);
        if (!blocks.silence(start - written, why)) return false;
        NoteTone tone(options.voice, pitch_frequency(note.pitch), end - start,
                      rate);
        for (int64_t i = start; i < end; ++i) {
          if (!blocks.put(tone.next(), why)) return false;
        }
        written = end;
        return true;
      },
      err);
  return fed && blocks.silence(tune_frames(summary, rate) - written, err) &&
         blocks.flush(err);
}

}  // namespace songentry
