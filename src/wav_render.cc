#include "wav_render.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>
#include <vector>

#include "fd_io.h"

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

// libsndfile's reads and writes of the file, made here on its descriptor
// through fd_io, so that every one is checked: the library itself does not
// report a failed write of its header, least of all the last one, at
// sf_close. The first failure is kept.
struct VirtualFile {
  int fd;
  std::string failure;  // the reason of the first call that failed

  void failed(const std::string& why) {
    if (failure.empty()) failure = why;
  }
};

VirtualFile& virtual_file(void* user) {
  return *static_cast<VirtualFile*>(user);
}

sf_count_t file_length(void* user) {
  VirtualFile& file = virtual_file(user);
  struct stat st = {};
  std::string why;
  if (fstat_fd(file.fd, &st, &why)) return st.st_size;
  file.failed(why);
  return -1;
}

sf_count_t file_seek(sf_count_t offset, int whence, void* user) {
  VirtualFile& file = virtual_file(user);
  const off_t at = ::lseek(file.fd, offset, whence);
  if (at < 0) file.failed(reason_of(errno));
  return at;
}

sf_count_t file_tell(void* user) { return file_seek(0, SEEK_CUR, user); }

sf_count_t file_read(void* bytes, sf_count_t count, void* user) {
  VirtualFile& file = virtual_file(user);
  char* at = static_cast<char*>(bytes);
  sf_count_t done = 0;
  std::string why;
  while (done < count) {
    const long n =
        read_fd(file.fd, at + done, static_cast<size_t>(count - done), &why);
    if (n < 0) file.failed(why);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

sf_count_t file_write(const void* bytes, sf_count_t count, void* user) {
  VirtualFile& file = virtual_file(user);
  std::string why;
  if (write_all_fd(file.fd,
                   std::string_view(static_cast<const char*>(bytes),
                                    static_cast<size_t>(count)),
                   &why)) {
    return count;
  }
  file.failed(why);
  return 0;
}

// Not const: sf_open_virtual takes it so.
SF_VIRTUAL_IO file_calls = {file_length, file_seek, file_read, file_write,
                            file_tell};

// What went wrong, in our words: the library's own text is written for
// programmers, and a failed call on the file is told as VirtualFile has it.
std::string library_failure(const VirtualFile& file, int error) {
  if (!file.failure.empty()) return file.failure;
  switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT:
    case SF_ERR_UNSUPPORTED_ENCODING:
      return "the audio library here cannot write this format";
    case SF_ERR_SYSTEM:
      return "the audio library could not write the file";
    default:
      return "the audio library failed (its error " + std::to_string(error) +
             ")";
  }
}

// The shortest decimal that reads back as `value`.
std::string shortest(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "?";
}

// `seconds`, which is more than `limit`, rounded to the fewest decimal
// places, no fewer than the limit shows, that still read as more.
std::string more_than(double seconds, double limit) {
  const std::string shown = shortest(limit);
  const size_t point = shown.find('.');
  int places = point == std::string::npos
                   ? 0
                   : static_cast<int>(shown.size() - point - 1);
  for (; places <= 17; ++places) {
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds,
                                            std::chars_format::fixed, places);
    if (error != std::errc()) break;
    std::string rounded(text, end);
    if (rounded.find('.') != std::string::npos) {
      rounded.erase(rounded.find_last_not_of('0') + 1);
      if (rounded.back() == '.') rounded.pop_back();
    }
    double back = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), back);
    if (back > limit) return rounded;
  }
  return shortest(seconds);
}

// Whether the finished file at `fd` reads back as the library was asked to
// write it: its format, and every frame rendered (which a header left
// unfinished would not claim).
bool reads_back(int fd, const SF_INFO& written, int64_t frames,
                std::string* err) {
  VirtualFile file = {fd, ""};
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    *err = reason_of(errno);
    return false;
  }
  SF_INFO info = {};
  SNDFILE* back = sf_open_virtual(&file_calls, SFM_READ, &info, &file);
  const bool whole = back != nullptr && info.frames == frames &&
                     info.samplerate == written.samplerate &&
                     info.channels == written.channels &&
                     info.format == written.format;
  if (back != nullptr) sf_close(back);
  if (!file.failure.empty()) {
    *err = file.failure;
    return false;
  }
  if (!whole) {
    *err = "the finished recording does not read back whole";
    return false;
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
    const std::string lasts = more_than(seconds, options.max_seconds);
    *err = "the tune lasts " + lasts + (lasts == "1" ? " second" : " seconds") +
           ", more than the limit of " + shortest(options.max_seconds) +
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
  const SF_INFO asked = info;
  VirtualFile out = {fd, ""};
  SNDFILE* file = sf_open_virtual(&file_calls, SFM_WRITE, &info, &out);
  if (file == nullptr) {
    *err = library_failure(out, sf_error(nullptr));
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
  const int64_t frames = sample_at(tune, tune.end, options.rate);
  if (ok) ok = sink.silence(frames - written) && sink.flush();
  int error = sf_error(file);
  // Where the header is finished: its failure shows only in `out`.
  const int closed = sf_close(file);
  if (error == SF_ERR_NO_ERROR) error = closed;
  if (!ok || error != SF_ERR_NO_ERROR || !out.failure.empty()) {
    *err = library_failure(out, error);
    return false;
  }
  return reads_back(fd, asked, frames, err);
}

}  // namespace songentry
