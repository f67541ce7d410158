// A tune as a stream of 16-bit mono samples, rendered note by note as the
// notes are read (see tune_passes.h) and handed on in blocks, so that no
// length of tune needs more memory than one block.
//
// A note's first and last sample come from its exact start and end time,
// each rounded to the nearest sample, so the stream's length in samples is
// exact and nothing drifts along the tune. Rests, and the time before a
// note that follows nothing, are digital silence (zeros).
#ifndef SONGENTRY_TUNE_RENDER_H_
#define SONGENTRY_TUNE_RENDER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/sample_sink.h"
#include "score/tune.h"
#include "score/tune_passes.h"
#include "sound/voice.h"

namespace songentry {

// The sample at which `beats` into the tune falls.
int64_t sample_at(const Tune& tune, double beats, int rate);
// The tune's length in samples.
inline int64_t tune_frames(const Tune& tune, int rate) {
  return sample_at(tune, tune.end, rate);
}

struct RenderOptions {
  int rate = 44100;
  Voice voice = Voice::kPlucked;
  // Samples handed to the sink at a time (the last block may be shorter).
  size_t block_frames = 65536;
};

// Renders the notes `feed` hands over, of the tune `summary` (which gives
// the tempo and the length), into `sink`. `each_note`, when given, is told
// of each note as it is reached, before its samples. Returns false with
// *err set when the feed or the sink fails.
bool render_tune(const Tune& summary, const NoteFeed& feed,
                 const RenderOptions& options, SampleSink& sink,
                 std::string* err,
                 const std::function<void(const TuneNote&, int64_t first)>&
                     each_note = nullptr);

}  // namespace songentry

#endif  // SONGENTRY_TUNE_RENDER_H_
