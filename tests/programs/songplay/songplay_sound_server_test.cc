// songplay on a desktop's sound server, where ALSA's device goes to
// PulseAudio through ALSA's pulse plugin (PipeWire's pipewire-pulse is
// reached the same way): a PulseAudio of the test's own, with a null sink
// for a sound card, run as an unprivileged user in a folder of its own.
// Without pulseaudio or the plugin the test says so and skips; in CI, which
// installs both (tools/install-deps.sh --ci), it fails instead.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "songfile/song_record.h"
#include "support/run_program.h"
#include "support/tune_fixture.h"

namespace songentry {
namespace {

const std::string kSongplay = SONGPLAY_BINARY;
constexpr uid_t kNobody = 65534;

// Whether ALSA's pulse plugin is installed where Debian and others put
// ALSA's plugins.
bool pulse_plugin_installed() {
  const std::string plugin = "alsa-lib/libasound_module_pcm_pulse.so";
  std::error_code ec;
  for (const char* lib : {"/usr/lib", "/usr/lib64"}) {
    if (std::filesystem::exists(std::string(lib) + "/" + plugin, ec)) {
      return true;  // a distribution without multiarch folders
    }
    for (const auto& entry : std::filesystem::directory_iterator(lib, ec)) {
      if (std::filesystem::exists(entry.path() / plugin, ec)) return true;
    }
  }
  return false;
}

// What the test needs and does not have, or "".
std::string missing_tools() {
  std::string missing;
  for (const char* tool : {"pulseaudio", "setpriv", "env"}) {
    if (!find_in_path(tool)) missing += std::string(" ") + tool;
  }
  if (!pulse_plugin_installed()) missing += " ALSA's pulse plugin";
  return missing;
}

// A PulseAudio server with a null sink and only a socket of its own
// (anonymous clients allowed), run as nobody with its home, runtime folder
// and log in `dir`/server; stopped at the end. Its clients share the home,
// whose .asoundrc routes ALSA's default device to it, as a desktop's does.
class SoundServer {
 public:
  explicit SoundServer(const TempDir& dir) : folder_(dir.file("server")) {
    ::chmod(dir.path().c_str(), 0755);  // nobody reaches the song file
    EXPECT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    EXPECT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
    write_file(folder_ + "/.asoundrc",
               "pcm.!default {\n  type pulse\n}\n"
               "ctl.!default {\n  type pulse\n}\n");
    ::chmod((folder_ + "/.asoundrc").c_str(), 0644);
    RunOptions options;
    options.cwd = folder_;
    options.as_nobody = true;
    options.timeout = std::chrono::minutes(5);
    options.args = environment();
    options.args.insert(
        options.args.end(),
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
         "--use-pid-file=no", "--disable-shm=yes", "--realtime=no",
         "--high-priority=no", "--log-target=file:" + folder_ + "/log", "-L",
         "module-null-sink sink_name=silent", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + socket()});
    server_ = std::make_unique<RunningProgram>(*find_in_path("env"), options);
  }
  ~SoundServer() {
    server_->kill(SIGTERM);
    server_->finish();
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Waits until the server takes clients: false if it did not in 30 s.
  bool ready() const {
    const auto deadline = ProgramClock::now() + std::chrono::seconds(30);
    struct stat st = {};
    while (::stat(socket().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      if (ProgramClock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // `env` arguments that run a program as a client of this server only.
  std::vector<std::string> environment() const {
    return {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_,
            "PULSE_RUNTIME_PATH=" + folder_, "PULSE_SERVER=unix:" + socket()};
  }

  std::string log() const {
    return read_file(folder_ + "/log").value_or("(no log)");
  }

 private:
  std::string socket() const { return folder_ + "/native"; }

  std::string folder_;
  std::unique_ptr<RunningProgram> server_;
};

// A 2-second tune ends when it has been heard, on the plugin's own device
// and on the default one routed to it: the pulse plugin keeps a stale delay
// once the stream has run dry, which once held songplay in its drain for
// ever.
TEST(SongplaySoundServer, TuneEndsWhenItHasBeenHeard) {
  const std::string missing = missing_tools();
  if (!missing.empty()) {
    if (std::getenv("SONGENTRY_CI") != nullptr) {
      FAIL() << "missing:" << missing << " (tools/install-deps.sh --ci)";
    }
    GTEST_SKIP() << "missing:" << missing
                 << "; songplay is not tried on a sound server (Debian: "
                    "pulseaudio libasound2-plugins)";
  }
  TempDir dir;
  write_file(song_path(dir), song_records({{'C', 1.0F}, {'D', 1.0F}}));
  ::chmod(song_path(dir).c_str(), 0644);
  SoundServer server(dir);
  ASSERT_TRUE(server.ready()) << server.log();
  for (const char* device : {"pulse", "default"}) {
    SCOPED_TRACE(device);
    RunOptions options = options_in(dir, server.environment());
    options.args.insert(options.args.end(), {kSongplay, "--device", device});
    options.as_nobody = true;
    options.timeout = std::chrono::seconds(20);
    const auto start = ProgramClock::now();
    const RunResult r = run_program(*find_in_path("env"), options);
    const auto took = ProgramClock::now() - start;
    ASSERT_FALSE(r.timed_out) << "songplay still waited after 20 s\n"
                              << server.log();
    EXPECT_EQ(r.exit_status, 0) << r.err << server.log();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Heard, not dropped: the tune takes its time.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
  }
}

}  // namespace
}  // namespace songentry
