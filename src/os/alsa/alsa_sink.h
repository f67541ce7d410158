// The sound device, through ALSA's PCM interface (alsa-lib): a playback
// stream of signed 16-bit mono samples at the rate asked for, resampled by
// ALSA if the device needs another, with about a tenth of a second
// buffered, so that a stop is heard at once and a busy machine does not
// starve the device.
#ifndef SONGENTRY_ALSA_SINK_H_
#define SONGENTRY_ALSA_SINK_H_

#include <memory>
#include <string>

#include "os/pcm_sink.h"

namespace songentry {

// Opens the PCM `device` (an ALSA name: "default", "hw:0", "plughw:1,0",
// "file:'out.wav',wav" ...). Returns null with *err set to ALSA's reason
// on failure. ALSA's own messages on standard error are silenced: the
// program reports the failure itself.
std::unique_ptr<PcmSink> open_alsa_sink(const std::string& device, int rate,
                                        std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_ALSA_SINK_H_
