// songplay's playing loop against a fake device: the samples it is given,
// the status line, a stop signal and a device that fails.
#include "programs/songplay/playing.h"

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/song_record.h"
#include "sound/tune_render.h"
#include "support/fake_system.h"
#include "support/tune_fixture.h"

namespace songentry {
namespace {

// How a device counts the samples still to be heard after the last write.
enum class Count {
  kFalls,  // as they are heard
  kStays,  // stays as it was (ALSA's pulse plugin once the stream ran dry)
  kRises,  // rises and wraps round (PipeWire's ALSA plugin, likewise)
};

// Records what is played; `queued` samples stay to be heard after each
// write until drained; fails the write numbered `fail_at` (from 1).
class FakePcm : public PcmSink {
 public:
  bool write(std::span<const int16_t> samples, std::string* err) override {
    log->push_back("write " + std::to_string(samples.size()));
    if (clock != nullptr) *last_write = clock->clock;
    if (++writes == fail_at) {
      *err = "Input/output error";
      return false;
    }
    played->insert(played->end(), samples.begin(), samples.end());
    return true;
  }
  // The queued samples are heard as the clock of the stop signals' waits
  // moves on, unless the count is stale. The fake's patience with a drain
  // that waits on a stale count is `stale_calls`.
  int64_t delay() override {
    if (count != Count::kFalls && ++delay_calls >= stale_calls) return 0;
    if (count == Count::kStays) return queued;
    if (count == Count::kRises) return 1 + (queued + delay_calls * 55) % 999;
    const int64_t heard =
        clock == nullptr ? 0 : clock->clock.count() * kPlayRate / 1'000'000'000;
    return std::max<int64_t>(
        0, std::min<int64_t>(queued - heard,
                             static_cast<int64_t>(played->size())));
  }
  bool drain(std::string* /*err*/) override {
    log->push_back("drain");
    queued = 0;
    return true;
  }
  void drop() override { log->push_back("drop"); }

  std::vector<int16_t>* played = nullptr;
  std::vector<std::string>* log = nullptr;
  int64_t queued = 0;
  Count count = Count::kFalls;
  int64_t stale_calls = 100'000;
  int64_t delay_calls = 0;
  const FakeLockWaiter* clock = nullptr;
  std::chrono::nanoseconds* last_write = nullptr;  // set with `clock`
  int writes = 0;
  int fail_at = 0;
};

class Screen : public StatusOutput {
 public:
  void write(std::string_view text) override { screen += text; }
  std::string screen;
};

struct Played {
  ExitStatus status = kExitSuccess;
  int stop_signal = 0;
  std::vector<int16_t> played;
  std::vector<std::string> log;
  std::vector<std::string> messages;
  std::string screen;
  std::chrono::nanoseconds last_write{0};  // on the stop signals' clock
};

const Song kSong = {{'C', 0.25F}, {'z', 0.125F}, {'e', 0.25F}, {'G', 0.5F}};
// What is told of kSong's rest, as songexport tells it, before it plays.
const char kRestNotice[] =
    "SONG1.DAT: the letter 'z' has no pitch; 1 note taken as a rest";

Played play(const std::string& bytes, FakeLockWaiter& stops, bool at_terminal,
            int fail_at = 0, int64_t queued = 0, bool opens = true,
            const TuneMeaning& meaning = {}, Count count = Count::kFalls) {
  Played run;
  FakeInputFile file(bytes);
  PlayOptions options;
  options.song_path = "SONG1.DAT";
  options.meaning = meaning;
  Screen screen;
  const OpenPcm open = [&](const std::string& device, int rate,
                           std::string* err) -> std::unique_ptr<PcmSink> {
    run.log.push_back("open " + device + " " + std::to_string(rate));
    if (!opens) {
      *err = "No such file or directory";
      return nullptr;
    }
    auto pcm = std::make_unique<FakePcm>();
    pcm->played = &run.played;
    pcm->log = &run.log;
    pcm->fail_at = fail_at;
    pcm->queued = queued;
    pcm->count = count;
    pcm->clock = &stops;
    pcm->last_write = &run.last_write;
    return pcm;
  };
  Playback playback;
  playback.open = open;
  playback.status = at_terminal ? &screen : nullptr;
  playback.stops = &stops;
  playback.report = [&run](const std::string& message) {
    run.messages.push_back(message);
  };
  const RunOutcome outcome = play_song(file, options, playback);
  // Every message was reported as it arose.
  EXPECT_TRUE(outcome.messages.empty());
  run.status = outcome.status;
  run.stop_signal = outcome.stop_signal;
  run.screen = screen.screen;
  return run;
}

// What songexport's renderer makes of the same tune, whole.
std::vector<int16_t> rendered(const Song& song) {
  class Collect : public SampleSink {
   public:
    bool write(std::span<const int16_t> samples, std::string*) override {
      all.insert(all.end(), samples.begin(), samples.end());
      return true;
    }
    std::vector<int16_t> all;
  } collect;
  const Tune tune = make_tune(song);
  RenderOptions options;
  options.rate = kPlayRate;
  std::string err;
  EXPECT_TRUE(render_tune(tune, feed_of(tune), options, collect, &err));
  return collect.all;
}

TEST(Playing, PlaysEverySampleInSmallBlocksThenDrains) {
  FakeLockWaiter stops;
  const Played run = play(song_records(kSong), stops, /*at_terminal=*/false);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_EQ(run.stop_signal, 0);
  EXPECT_EQ(run.messages, std::vector<std::string>{kRestNotice});
  EXPECT_EQ(run.played, rendered(kSong));
  ASSERT_GE(run.log.size(), 3u);
  EXPECT_EQ(run.log.front(), "open default 44100");
  EXPECT_EQ(run.log[1], "write " + std::to_string(kPlayBlockFrames));
  EXPECT_EQ(run.log.back(), "drain");
  EXPECT_TRUE(run.screen.empty());
}

// The line shows each note as it is heard, not as it is rendered: with
// samples queued on the device, the note shown lags the one written, and
// the drain waits (with the stop signals looked for) until they are heard.
TEST(Playing, StatusLineShowsTheNoteHeardAndIsClearedAtTheEnd) {
  FakeLockWaiter stops;
  const Played run = play(song_records(kSong), stops, /*at_terminal=*/true,
                          /*fail_at=*/0, /*queued=*/4410);
  EXPECT_EQ(run.status, kExitSuccess);
  // The rest is shown, and counted with no note.
  const std::vector<std::string> expected = {
      "\rnote 1 of 3  C (C4)  0:00 / 0:01\x1b[K",
      "\rrest  z  0:00 / 0:01\x1b[K",
      "\rnote 2 of 3  e (E5)  0:00 / 0:01\x1b[K",
      "\rnote 3 of 3  G (G4)  0:00 / 0:01\x1b[K",
      "\rnote 3 of 3  G (G4)  0:01 / 0:01\x1b[K",
      "\r\x1b[K",
  };
  std::string all;
  for (const std::string& line : expected) all += line;
  EXPECT_EQ(run.screen, all);
  EXPECT_FALSE(stops.pauses.empty());
}

// A device whose count of the samples still to be heard no longer falls
// once the stream has run dry is waited for no longer than those samples
// take at the rate, and a sound server's latency; one whose count rises,
// with nothing written, no longer at all. Then it is drained, and the tune
// ends as any other.
TEST(Playing, DrainStopsWaitingOnACountThatDoesNotFall) {
  using std::chrono::milliseconds;
  const struct {
    Count count;
    int64_t queued;
    milliseconds least, most;  // the drain's wait, after the last write
  } cases[] = {
      {Count::kStays, 955, milliseconds(21), milliseconds(1000)},
      {Count::kStays, 44100, milliseconds(1000), milliseconds(2000)},
      {Count::kRises, 955, milliseconds(0), milliseconds(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.count)) + " " +
                 std::to_string(c.queued));
    FakeLockWaiter stops;
    stops.tick = milliseconds(3);  // each wait is late
    const Played run =
        play(song_records(kSong), stops, /*at_terminal=*/true, /*fail_at=*/0,
             c.queued, /*opens=*/true, /*meaning=*/{}, c.count);
    EXPECT_EQ(run.status, kExitSuccess);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "drain");
    EXPECT_EQ(run.screen.substr(run.screen.size() - 4), "\r\x1b[K");
    const auto waited = stops.clock - run.last_write;
    EXPECT_GE(waited, c.least) << "gave up before the samples were heard";
    EXPECT_LE(waited, c.most)
        << "waited " << waited.count() << " ns on a stale count";
  }
}

TEST(Playing, StopSignalDropsTheSoundAndClearsTheLine) {
  FakeLockWaiter stops;
  stops.stop_at = 3;  // before the third block
  stops.stop_signal = SIGINT;
  const Played run = play(song_records(kSong), stops, /*at_terminal=*/true);
  EXPECT_EQ(run.stop_signal, SIGINT);
  EXPECT_EQ(run.played.size(), 2 * kPlayBlockFrames);
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.back(), "drop");
  EXPECT_EQ(run.screen.substr(run.screen.size() - 4), "\r\x1b[K");
}

TEST(Playing, FailuresAreToldOnceAndEndTheRun) {
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    int fail_at;
    ExitStatus status;
    std::vector<std::string> messages;
    bool opened;
    TuneMeaning meaning = {};
  };
  TuneMeaning lowest;
  lowest.letters.set('x', 0);
  lowest.letters.set('y', 1);
  const std::string damaged = song_records(kSong) + "C\x01";
  const Case cases[] = {
      {"no device",
       song_records(kSong),
       false,
       0,
       kExitFileError,
       {kRestNotice,
        "cannot open the sound device 'default': No such file or directory; "
        "to hear the tune, write it to a file with 'songexport -o tune.wav' "
        "and play that"},
       true},
      {"device fails",
       song_records(kSong),
       true,
       2,
       kExitFileError,
       {kRestNotice,
        "cannot play on the sound device 'default': Input/output error"},
       true},
      {"refused note",
       song_records({{'C', 1}, {'C', 2e7F}}),
       true,
       0,
       kExitIncomplete,
       {"SONG1.DAT: note 2 ends past 16777216 beats, the longest tune "
        "songplay plays; nothing played"},
       false},
      {"damaged: the damage first",
       damaged,
       true,
       0,
       kExitIncomplete,
       {"SONG1.DAT: byte offset 20: the file ends inside a record, after 2 of "
        "its bytes (a torn record); the notes before it are played",
        kRestNotice},
       true},
      {"inaudible, after the notes left out",
       song_records({{'C', 1}, {'x', 1}, {'y', 1}, {'D', 0}}),
       true,
       0,
       kExitSuccess,
       {"SONG1.DAT: 1 note left out for a delay that is zero, negative or not "
        "finite",
        "SONG1.DAT: 2 notes have a pitch below 20 Hz, too low to be heard (the "
        "lowest C-1, 8.2 Hz)"},
       true,
       lowest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLockWaiter stops;
    const Played run = play(c.bytes, stops, /*at_terminal=*/false, c.fail_at,
                            /*queued=*/0, c.opens, c.meaning);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_EQ(!run.log.empty(), c.opened);
  }
}

}  // namespace
}  // namespace songentry
