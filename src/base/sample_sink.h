// Where rendered sound goes: 16-bit mono samples, a block at a time.
#ifndef SONGENTRY_SAMPLE_SINK_H_
#define SONGENTRY_SAMPLE_SINK_H_

#include <cstdint>
#include <span>
#include <string>

namespace songentry {

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Takes the next samples; false, with *err set, to stop the rendering.
  virtual bool write(std::span<const int16_t> samples, std::string* err) = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_SAMPLE_SINK_H_
