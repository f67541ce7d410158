#include "sound/wav_render.h"

#include <sndfile.h>
#include <stdio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "os/fd_io.h"

namespace songentry {
namespace {

constexpr int64_t kWavHeaderSize = 44;
constexpr int64_t kWavMaxBytes = 0xFFFFFFFF;
// The bounds of human hearing.
constexpr double kLowestHeard = 20;
constexpr double kHighestHeard = 20000;

// Writes the samples through libsndfile; a failure is told by the library
// and the virtual file, and kept here.
class FileSink : public SampleSink {
 public:
  explicit FileSink(SNDFILE* file) : file_(file) {}
  bool write(std::span<const int16_t> samples, std::string* /*err*/) override {
    const auto count = static_cast<sf_count_t>(samples.size());
    failed_ = sf_write_short(file_, samples.data(), count) != count;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  SNDFILE* file_;
  bool failed_ = false;
};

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
  std::string why;
  const int64_t at = seek_fd(file.fd, offset, whence, &why);
  if (at < 0) file.failed(why);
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
std::string library_failure(const std::string& io_failure, int error) {
  if (!io_failure.empty()) return io_failure;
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
  if (seek_fd(fd, 0, SEEK_SET, err) != 0) return false;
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

// A recording that libsndfile writes into no file, for a stream. In the
// first pass the bytes rewritten among the file's first ones (its header,
// finished at the end) are kept as they are written last; in the second
// every byte goes to the stream once, in order, those rewritten taken from
// the first pass, and the rewrites behind what was sent are dropped. The
// first pass writes the same header: it holds the same samples, or (for a
// header that depends on the length alone) as many.
constexpr sf_count_t kImageBytes = 8192;

struct StreamImage {
  const ByteSink* send = nullptr;  // null in the first pass
  // The bytes rewritten, at their offsets; `rewritten` marks them.
  std::string image;
  std::string rewritten;
  sf_count_t position = 0;
  sf_count_t length = 0;
  sf_count_t sent = 0;
  std::string failure;  // the first failure of send, or of the order
  std::string buffer;   // the bytes sent at a time, kept for the next
  // The first pass tells options->slow_start once it has taken a second.
  const AudioOptions* options = nullptr;
  std::chrono::steady_clock::time_point start;
  bool told_slow = false;
};

// The first pass's word to a person waiting for the stream's first byte.
void tell_if_slow(StreamImage& stream) {
  const AudioOptions& options = *stream.options;
  if (stream.told_slow || !options.slow_start ||
      options.now() - stream.start < std::chrono::seconds(1)) {
    return;
  }
  stream.told_slow = true;
  options.slow_start(
      std::string("the ") +
      (options.format == AudioFormat::kFlac ? "FLAC" : "MP3") +
      " stream's first bytes need the whole tune rendered once; they come "
      "when that is done");
}

StreamImage& stream_image(void* user) {
  return *static_cast<StreamImage*>(user);
}

sf_count_t image_length(void* user) { return stream_image(user).length; }

sf_count_t image_seek(sf_count_t offset, int whence, void* user) {
  StreamImage& stream = stream_image(user);
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to += stream.position;
  if (whence == SEEK_END) to += stream.length;
  if (to < 0) return -1;
  stream.position = to;
  return to;
}

sf_count_t image_tell(void* user) { return stream_image(user).position; }

sf_count_t image_read(void* /*bytes*/, sf_count_t /*count*/, void* /*user*/) {
  return 0;
}

void keep_image(StreamImage& stream, const char* bytes, sf_count_t count) {
  const sf_count_t end =
      std::min({stream.position + count, stream.length, kImageBytes});
  if (stream.position >= end) return;
  if (static_cast<sf_count_t>(stream.image.size()) < end) {
    stream.image.resize(static_cast<size_t>(end));
    stream.rewritten.resize(static_cast<size_t>(end));
  }
  for (sf_count_t at = stream.position; at < end; ++at) {
    stream.image[static_cast<size_t>(at)] = bytes[at - stream.position];
    stream.rewritten[static_cast<size_t>(at)] = 1;
  }
}

bool send_new_bytes(StreamImage& stream, const char* bytes, sf_count_t count) {
  if (stream.position > stream.sent) {
    stream.failure = "the audio library skipped ahead in a stream";
    return false;
  }
  const sf_count_t skip = stream.sent - stream.position;
  if (skip >= count) return true;
  std::string& out = stream.buffer;
  out.assign(bytes + skip, static_cast<size_t>(count - skip));
  const auto image_size = static_cast<sf_count_t>(stream.image.size());
  for (sf_count_t at = stream.sent;
       at < image_size && at < stream.sent + (count - skip); ++at) {
    if (stream.rewritten[static_cast<size_t>(at)] != 0) {
      out[static_cast<size_t>(at - stream.sent)] =
          stream.image[static_cast<size_t>(at)];
    }
  }
  if (!(*stream.send)(out, &stream.failure)) return false;
  stream.sent += count - skip;
  return true;
}

sf_count_t image_write(const void* bytes, sf_count_t count, void* user) {
  StreamImage& stream = stream_image(user);
  const char* at = static_cast<const char*>(bytes);
  if (stream.send == nullptr) {
    keep_image(stream, at, count);
    if (stream.options != nullptr) tell_if_slow(stream);
  } else if (!stream.failure.empty() || !send_new_bytes(stream, at, count)) {
    return 0;
  }
  stream.position += count;
  stream.length = std::max(stream.length, stream.position);
  return count;
}

SF_VIRTUAL_IO image_calls = {image_length, image_seek, image_read, image_write,
                             image_tell};

SF_INFO info_for(const AudioOptions& options) {
  SF_INFO info = {};
  info.samplerate = options.rate;
  info.channels = 1;
  switch (options.format) {
    case AudioFormat::kWav:
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      break;
    case AudioFormat::kFlac:
      info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
      break;
    case AudioFormat::kMp3:
      info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
      break;
    case AudioFormat::kOgg:
      info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
      break;
  }
  return info;
}

// The sample rates of MPEG-1, 2 and 2.5 layer III, the only ones an MP3
// file can have.
constexpr int kMp3Rates[] = {8000,  11025, 12000, 16000, 22050,
                             24000, 32000, 44100, 48000};

std::string mp3_rates() {
  std::string text;
  for (const int rate : kMp3Rates) {
    if (!text.empty())
      text += rate == kMp3Rates[std::size(kMp3Rates) - 1] ? " or " : ", ";
    text += std::to_string(rate);
  }
  return text;
}

// Writes the notes `feed` hands over through libsndfile into the virtual
// file `calls` on `user`, whose first failure is *io_failure. A failure of
// the feed is told as the feed tells it.
bool write_recording(const Tune& summary, const NoteFeed& feed,
                     const AudioOptions& options, SF_VIRTUAL_IO* calls,
                     void* user, const std::string* io_failure,
                     std::string* err) {
  SF_INFO info = info_for(options);
  SNDFILE* file = sf_open_virtual(calls, SFM_WRITE, &info, user);
  if (file == nullptr) {
    *err = library_failure(*io_failure, sf_error(nullptr));
    return false;
  }
  if (options.quality && is_lossy(options.format)) {
    double quality = *options.quality;
    if (sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality,
                   sizeof quality) != SF_TRUE) {
      sf_close(file);
      *err = "the audio library here cannot set the quality of this format";
      return false;
    }
  }
  FileSink sink(file);
  RenderOptions render;
  render.rate = options.rate;
  render.voice = options.voice;
  std::string fed;
  const bool ok = render_tune(summary, feed, render, sink, &fed);
  int error = sf_error(file);
  // Where the header is finished: its failure shows only in *io_failure.
  const int closed = sf_close(file);
  if (!ok && !sink.failed()) {
    *err = fed;
    return false;
  }
  if (error == SF_ERR_NO_ERROR) error = closed;
  if (!ok || error != SF_ERR_NO_ERROR || !io_failure->empty()) {
    *err = library_failure(*io_failure, error);
    return false;
  }
  return true;
}

}  // namespace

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
  if (options.format == AudioFormat::kMp3 &&
      std::find(std::begin(kMp3Rates), std::end(kMp3Rates), options.rate) ==
          std::end(kMp3Rates)) {
    *err = "an MP3 file cannot have " + std::to_string(options.rate) +
           " samples per second; use --rate " + mp3_rates();
    return false;
  }
  if (options.format != AudioFormat::kWav && frames == 0) {
    *err = std::string("the tune has no length, and ") +
           (options.format == AudioFormat::kFlac  ? "a FLAC"
            : options.format == AudioFormat::kMp3 ? "an MP3"
                                                  : "an Ogg") +
           " file of no samples is not written";
    return false;
  }
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    if (tune.pitch_counts[pitch] != 0 &&
        pitch_frequency(pitch) * 2 >= options.rate) {
      *err = "the pitch " + pitch_name(pitch) + " is too high for " +
             std::to_string(options.rate) + " samples per second (see --rate)";
      return false;
    }
  }
  return true;
}

std::string inaudible_notice(const Tune& summary) {
  uint64_t low = 0;
  uint64_t high = 0;
  int lowest = -1;
  int highest = -1;
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    const uint64_t count = summary.pitch_counts[pitch];
    if (count == 0) continue;
    const double hertz = pitch_frequency(pitch);
    if (hertz < kLowestHeard) {
      low += count;
      if (lowest < 0) lowest = pitch;
    } else if (hertz > kHighestHeard) {
      high += count;
      highest = pitch;
    }
  }
  std::string notice;
  const auto notes = [](uint64_t count) {
    return std::to_string(count) + (count == 1 ? " note has" : " notes have");
  };
  if (low != 0) {
    notice = notes(low) + " a pitch below " + shortest(kLowestHeard) +
             " Hz, too low to be heard (the lowest " + pitch_name(lowest) +
             ", " + shortest(std::round(pitch_frequency(lowest) * 10) / 10) +
             " Hz)";
  }
  if (high != 0) {
    if (!notice.empty()) notice += "; ";
    notice += notes(high) + " a pitch above " + shortest(kHighestHeard) +
              " Hz, too high to be heard (the highest " + pitch_name(highest) +
              ")";
  }
  return notice;
}

bool render_audio(const Tune& summary, const NoteFeed& feed,
                  const AudioOptions& options, int fd, std::string* err) {
  VirtualFile out = {fd, ""};
  return write_recording(summary, feed, options, &file_calls, &out,
                         &out.failure, err) &&
         reads_back(fd, info_for(options), tune_frames(summary, options.rate),
                    err);
}

bool stream_audio(const Tune& summary, const NoteFeed& feed,
                  const AudioOptions& options, const ByteSink& send,
                  std::string* err) {
  // An Ogg file is written in order, its pages as they fill: one pass.
  if (options.format == AudioFormat::kOgg) {
    StreamImage only;
    only.send = &send;
    return write_recording(summary, feed, options, &image_calls, &only,
                           &only.failure, err);
  }
  // A WAV file's header depends on its length alone, so the first pass
  // writes silence; a FLAC or MP3 file's on the samples themselves.
  const NoteFeed no_notes = [](const TunePasses::Visit& /*visit*/,
                               std::string* /*err*/) { return true; };
  StreamImage first;
  if (options.format != AudioFormat::kWav) first.options = &options;
  first.start = options.now();
  if (!write_recording(summary,
                       options.format == AudioFormat::kWav ? no_notes : feed,
                       options, &image_calls, &first, &first.failure, err)) {
    return false;
  }
  StreamImage second;
  second.send = &send;
  second.image = std::move(first.image);
  second.rewritten = std::move(first.rewritten);
  if (!write_recording(summary, feed, options, &image_calls, &second,
                       &second.failure, err)) {
    return false;
  }
  if (second.sent != first.length) {
    *err = "the audio library wrote the recording differently twice";
    return false;
  }
  return true;
}

}  // namespace songentry
