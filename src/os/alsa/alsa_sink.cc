#include "os/alsa/alsa_sink.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace songentry {
namespace {

constexpr unsigned kLatencyMicroseconds = 100000;

// ALSA prints its failures itself unless given another handler, whose type
// alsa-lib fixes as a C variadic function.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void quiet(const char* /*file*/, int /*line*/, const char* /*function*/,
           int /*err*/, const char* /*fmt*/, ...) {}

class AlsaSink : public PcmSink {
 public:
  explicit AlsaSink(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaSink() override { snd_pcm_close(pcm_); }
  AlsaSink(const AlsaSink&) = delete;
  AlsaSink& operator=(const AlsaSink&) = delete;

  bool write(std::span<const int16_t> samples, std::string* err) override {
    while (!samples.empty()) {
      snd_pcm_sframes_t n =
          snd_pcm_writei(pcm_, samples.data(), samples.size());
      if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), /*silent=*/1);
      if (n < 0) {
        *err = snd_strerror(static_cast<int>(n));
        return false;
      }
      samples = samples.subspan(static_cast<size_t>(n));
    }
    return true;
  }

  // Only a running stream is counted. One that has run dry (an underrun,
  // at the tune's end) has played all it will, yet ALSA's pulse plugin,
  // through which desktops reach PulseAudio and pipewire-pulse, goes on
  // answering with the delay of the moment it stopped. One not started yet
  // (a tune shorter than its start threshold) starts only when drained.
  int64_t delay() override {
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return 0;
    snd_pcm_sframes_t frames = 0;
    return snd_pcm_delay(pcm_, &frames) == 0 && frames > 0 ? frames : 0;
  }

  bool drain(std::string* err) override {
    const int result = snd_pcm_drain(pcm_);
    if (result == 0) return true;
    *err = snd_strerror(result);
    return false;
  }

  void drop() override { (void)snd_pcm_drop(pcm_); }

 private:
  snd_pcm_t* pcm_;
};

}  // namespace

std::unique_ptr<PcmSink> open_alsa_sink(const std::string& device, int rate,
                                        std::string* err) {
  (void)snd_lib_error_set_handler(quiet);
  snd_pcm_t* pcm = nullptr;
  // Opened without waiting, so that a device another program holds is
  // reported busy instead of holding up the run (with the stop signals held),
  // then written with waits.
  int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK,
                            SND_PCM_NONBLOCK);
  if (result < 0) {
    *err = snd_strerror(result);
    return nullptr;
  }
  result = snd_pcm_nonblock(pcm, /*nonblock=*/0);
  if (result < 0) {
    *err = snd_strerror(result);
    snd_pcm_close(pcm);
    return nullptr;
  }
  result = snd_pcm_set_params(
      pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, /*channels=*/1,
      static_cast<unsigned>(rate), /*soft_resample=*/1, kLatencyMicroseconds);
  if (result < 0) {
    *err = snd_strerror(result);
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaSink>(pcm);
}

}  // namespace songentry
