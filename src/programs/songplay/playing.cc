#include "programs/songplay/playing.h"

#include <chrono>
#include <cmath>
#include <deque>

#include "base/messages.h"
#include "score/tune_notices.h"
#include "score/tune_passes.h"
#include "songfile/note.h"
#include "sound/tune_render.h"
#include "sound/wav_render.h"

namespace songentry {
namespace {

constexpr auto kDrainPause = std::chrono::milliseconds(20);
// How much longer than the samples still queued take at the rate a drain
// waits for the device's count of them to reach 0: room for the latency
// of a sound server and its clock. A count still above 0 after that is
// stale, as is one that rises with nothing written, and the device is left
// to drain.
constexpr auto kDrainSlack = std::chrono::milliseconds(500);

// A tune is held to kMaxTuneBeats (tune.h) here as in songexport; the
// refusal of a longer one names this program.
constexpr std::string_view kLongestTunePlayed = "songplay plays";
// Clears the terminal's line from the cursor to its end.
constexpr std::string_view kClearToEnd = "\x1b[K";

// "M:SS", or "H:MM:SS" from an hour on.
std::string clock_text(double seconds) {
  const auto whole = static_cast<long long>(std::floor(seconds));
  const long long hours = whole / 3600;
  const long long minutes = whole / 60 % 60;
  const long long secs = whole % 60;
  const auto two = [](long long n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
  };
  if (hours > 0) {
    return std::to_string(hours) + ":" + two(minutes) + ":" + two(secs);
  }
  return std::to_string(minutes) + ":" + two(secs);
}

// The notes of the tune that sound: rests are no notes to the listener.
uint64_t sounding_notes(const Tune& summary) {
  uint64_t count = 0;
  for (const uint64_t pitch_count : summary.pitch_counts) count += pitch_count;
  return count;
}

struct Started {
  int64_t first;    // the note's first sample
  uint64_t number;  // of the notes that sound, the rests not counted
  char letter;
  int pitch;
};

// Takes the rendered blocks to the device, checking for a stop signal
// before each and redrawing the status line after it.
class Player : public SampleSink {
 public:
  Player(PcmSink& pcm, StatusOutput* status, LockWaiter& stops,
         const Tune& summary)
      : pcm_(pcm),
        status_(status),
        stops_(stops),
        count_(sounding_notes(summary)),
        total_(summary.seconds(summary.end)) {}

  void started(const TuneNote& note, int64_t first) {
    if (status_ == nullptr) return;
    if (note.pitch != kRest) ++number_;
    started_.push_back({first, number_, note.letter, note.pitch});
  }

  bool write(std::span<const int16_t> samples, std::string* err) override {
    if (stopped()) return false;
    if (!pcm_.write(samples, err)) return false;
    written_ += static_cast<int64_t>(samples.size());
    show();
    return true;
  }

  // Waits until the device has played everything.
  bool drain(std::string* err) {
    int64_t left = pcm_.delay();
    const auto deadline =
        stops_.now() + kDrainSlack +
        std::chrono::nanoseconds(left * 1'000'000'000 / kPlayRate);
    while (left > 0 && stops_.now() < deadline) {
      show();
      const int sig = stops_.pause(kDrainPause);
      if (sig != 0) return stop(sig);
      const int64_t still = pcm_.delay();
      if (still > left) break;
      left = still;
    }
    if (!pcm_.drain(err)) return false;
    if (stopped()) return false;
    show();
    clear();
    return true;
  }

  void clear() {
    if (status_ != nullptr && !shown_.empty()) {
      status_->write("\r" + std::string(kClearToEnd));
      shown_.clear();
    }
  }

  int stop_signal() const { return stop_signal_; }

 private:
  bool stopped() {
    const int sig = stops_.pause(std::chrono::nanoseconds(0));
    return sig != 0 && !stop(sig);
  }
  bool stop(int sig) {
    pcm_.drop();
    clear();
    stop_signal_ = sig;
    return false;
  }

  void show() {
    if (status_ == nullptr) return;
    const int64_t played = written_ - pcm_.delay();
    while (started_.size() > 1 && started_[1].first <= played) {
      started_.pop_front();
    }
    if (started_.empty() || started_.front().first > played) return;
    const Started& now = started_.front();
    const std::string text =
        status_text(now.number, count_, now.letter, now.pitch,
                    static_cast<double>(played) / kPlayRate, total_);
    if (text == shown_) return;
    status_->write("\r" + text + std::string(kClearToEnd));
    shown_ = text;
  }

  PcmSink& pcm_;
  StatusOutput* status_;
  LockWaiter& stops_;
  uint64_t count_;
  double total_;
  uint64_t number_ = 0;
  int64_t written_ = 0;
  std::deque<Started> started_;
  std::string shown_;
  int stop_signal_ = 0;
};

}  // namespace

std::string status_text(uint64_t number, uint64_t count, char letter, int pitch,
                        double played, double total) {
  std::string text;
  if (pitch == kRest) {
    text = "rest  ";
    append_shown_letter(letter, &text);
  } else {
    text = "note " + std::to_string(number) + " of " + std::to_string(count) +
           "  ";
    append_shown_letter(letter, &text);
    text += " (" + pitch_name(pitch) + ")";
  }
  text += "  " + clock_text(played) + " / " + clock_text(total);
  return text;
}

namespace {

// The tune played, its stop signal in *stop_signal.
ExitStatus play(InputFile& file, const PlayOptions& options,
                const Playback& playback, int* stop_signal) {
  const Notify& report = playback.report;
  const std::string name = shown_operand(options.song_path);
  TuneMeaning meaning = options.meaning;
  meaning.longest_tune = kLongestTunePlayed;
  TunePasses passes(file, meaning, name);
  const TunePasses::Scan scan = passes.scan();
  if (scan == TunePasses::Scan::kRefused) {
    report(name + ": " + passes.error() + "; nothing played");
    return kExitIncomplete;
  }
  if (scan == TunePasses::Scan::kReadFailed) {
    report(passes.error());  // names the file, escaped
    return kExitFileError;
  }
  const Tune& summary = passes.summary();
  if (scan == TunePasses::Scan::kDamaged) {
    report(name + ": " + passes.error() + "; the notes before it are played");
  }
  for (const std::string& line : tune_notices(summary, meaning.unknown)) {
    report(name + ": " + line);
  }
  const std::string inaudible = inaudible_notice(summary);
  if (!inaudible.empty()) report(name + ": " + inaudible);

  std::string err;
  std::unique_ptr<PcmSink> pcm = playback.open(options.device, kPlayRate, &err);
  if (!pcm) {
    report("cannot open the sound device '" + escape_bytes(options.device) +
           "': " + err +
           "; to hear the tune, write it to a file with 'songexport -o "
           "tune.wav' and play that");
    return kExitFileError;
  }
  Player player(*pcm, playback.status, *playback.stops, summary);
  RenderOptions render;
  render.rate = kPlayRate;
  render.voice = options.voice;
  render.block_frames = kPlayBlockFrames;
  std::string read_error;
  bool device_failed = false;
  const bool played =
      render_tune(
          summary,
          [&](const TunePasses::Visit& visit, std::string* why) {
            const bool ok = passes.for_each_note(
                [&](const TuneNote& note, std::string* visit_why) {
                  const bool visited = visit(note, visit_why);
                  device_failed = !visited;
                  return visited;
                },
                why);
            if (!ok && !device_failed) read_error = *why;
            return ok;
          },
          render, player, &err,
          [&player](const TuneNote& note, int64_t first) {
            player.started(note, first);
          }) &&
      player.drain(&err);
  if (player.stop_signal() != 0) {
    *stop_signal = player.stop_signal();
    return kExitSuccess;
  }
  if (!played) {
    player.clear();
    pcm->drop();
    report(read_error.empty() ? "cannot play on the sound device '" +
                                    escape_bytes(options.device) + "': " + err
                              : read_error + "; the tune stopped there");
    return kExitFileError;
  }
  return scan == TunePasses::Scan::kDamaged ? kExitIncomplete : kExitSuccess;
}

}  // namespace

RunOutcome play_song(InputFile& file, const PlayOptions& options,
                     const Playback& playback) {
  RunOutcome outcome;
  outcome.status = play(file, options, playback, &outcome.stop_signal);
  if (outcome.stop_signal == 0) outcome.stop_signal = file.stop_signal();
  return outcome;
}

}  // namespace songentry
