// songview: serves the tune of a song file as a live page in the browser.
#include <memory>
#include <string>
#include <thread>

#include "base/messages.h"
#include "base/run_outcome.h"
#include "os/folder_watch.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "os/url_opener.h"
#include "programs/songview/live_view.h"
#include "programs/songview/page_files.h"
#include "programs/songview/page_server.h"
#include "programs/songview/songview_cli.h"
#include "programs/songview/viewing.h"
#include "score/tune_header.h"
#include "songfile/posix_song_file.h"

namespace songentry {
namespace {

// The command line's options over the tune header as it is now; false with
// *why set when the header has a bad line or cannot be read.
bool options_now(int argc, const char* const* argv, ViewOptions* options,
                 std::string* why) {
  if (parse_view_command_line(argc, argv, options, why,
                              read_tune_header_file) != Command::kRun) {
    return false;
  }
  *why = options->header_error;
  return why->empty();
}

// The view of the song file as its path names it now.
std::string render(int argc, const char* const* argv) {
  ViewOptions options;
  std::string err;
  if (!options_now(argc, argv, &options, &err)) {
    return view_json(unreadable_view(options, err));
  }
  std::unique_ptr<InputFile> file = open_posix_song_to_read(
      options.song_path, [](std::string_view) {}, &err);
  if (!file) return view_json(unreadable_view(options, err));
  return view_json(view_song(*file, options));
}

// The run on the real system: it ends only by a signal or a failure.
// `options` are the command line's; each view reads them again over the
// tune header as it is then.
RunOutcome run(const ViewOptions& options, int argc, const char* const* argv) {
  const std::string& path = options.song_path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const std::string header = tune_header_path(path).value_or("");
  std::string err;
  std::unique_ptr<FolderWatch> watch = watch_folder(folder, &err);
  if (!watch) {
    return outcome_of(kExitFileError,
                      "cannot watch " + shown_path(folder) + ": " + err);
  }
  ViewBoard board;
  SongWatcher watcher(
      *watch, {name, header.substr(slash + 1)},
      [&] { return render(argc, argv); },
      [&] { return file_look(path) + " " + file_look(header); }, board);
  PageServer server(
      board,
      [&](std::string* wav, std::string* why) {
        ViewOptions now;
        if (!options_now(argc, argv, &now, why)) return false;
        std::unique_ptr<InputFile> file = open_posix_song_to_read(
            path, [](std::string_view) {}, why);
        return file && render_wav(*file, now, wav, why);
      },
      PageFiles{kPageHtml, kAbcjsScript});
  const int port = server.listen(options.port, &err);
  if (port < 0) return outcome_of(kExitFileError, err);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  if (!print_text((url + "\n").c_str())) {
    RunOutcome unwritten;  // print_text told why
    unwritten.status = kExitFileError;
    return unwritten;
  }
  if (options.open && !open_url(kUrlOpener, url, report_error, &err)) {
    report_error(err);
  }
  // The first view is read after the address is out, so that a long tune
  // does not hold it back; a page waits for it.
  std::thread([&watcher] {
    watcher.start();
    watcher.keep_watching(report_error);
  }).detach();
  if (!server.serve(&err)) return outcome_of(kExitFileError, err);
  return outcome_of(kExitFileError, "the server stopped");
}

}  // namespace
}  // namespace songentry

int main(int argc, char** argv) {
  using namespace songentry;
  set_program_name(kViewProgram.name);
  hold_closed_standard_descriptors();
  ViewOptions options;
  std::string err;
  const Command command = parse_view_command_line(argc, argv, &options, &err);
  if (command != Command::kRun) {
    return finish_command(command, kViewProgram, err);
  }

  // A page that goes away while it is written to is a failed write, not
  // the server's end.
  ignore_fatal_write_signals();
  return end_run(run_work([&] { return run(options, argc, argv); }));
}
