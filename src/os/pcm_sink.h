// Where songplay's samples go to be heard: a sound device's playback
// stream of 16-bit mono samples, behind an interface so that the playing
// loop runs against a fake in the tests.
#ifndef SONGENTRY_PCM_SINK_H_
#define SONGENTRY_PCM_SINK_H_

#include <cstdint>
#include <string>

#include "base/sample_sink.h"

namespace songentry {

// write() queues every sample for playing, waiting while the device's
// buffer is full; a device that fell behind (an underrun) is started
// again. On failure it returns false with *err saying why.
class PcmSink : public SampleSink {
 public:
  // How many of the samples written are still to be heard: 0 once the
  // stream has stopped running (run dry, or not started), whatever the
  // device still counts; drain() plays the rest.
  virtual int64_t delay() = 0;
  // Waits until every sample written has been played.
  virtual bool drain(std::string* err) = 0;
  // Stops the sound at once, dropping what is queued.
  virtual void drop() = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_PCM_SINK_H_
