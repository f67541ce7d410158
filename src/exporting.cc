#include "exporting.h"

#include <csignal>
#include <memory>

#include "abc_writer.h"
#include "messages.h"
#include "midi_writer.h"
#include "output_file.h"
#include "svg_roll.h"
#include "tune_passes.h"

namespace songentry {
namespace {

// The song's title: the one given, or the file name less its folder and
// its last extension.
std::string title_of(const ExportOptions& options) {
  if (options.score.title) return *options.score.title;
  const std::string& path = options.song_path;
  std::string name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string count_of(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void add_tune_notices(const Tune& tune, const TuneMeaning& meaning,
                      const std::string& name,
                      std::vector<std::string>* messages) {
  for (int byte = 0; byte < 256; ++byte) {
    const uint64_t count = tune.unknown_counts[byte];
    if (count == 0) continue;
    std::string line = name + ": the letter '";
    append_shown_letter(static_cast<char>(byte), &line);
    line += "' has no pitch; ";
    line += count_of(count, "note", "notes");
    if (meaning.unknown == UnknownLetters::kSkip) {
      line += " left out";
    } else {
      line += count == 1 ? " taken as a rest" : " taken as rests";
    }
    messages->push_back(line);
  }
  if (tune.bad_delays != 0) {
    messages->push_back(name + ": " +
                        count_of(tune.bad_delays, "note", "notes") +
                        " left out for a delay that is zero, negative or "
                        "not finite");
  }
}

// Writes the export into `out`; returns false with *err on failure. The
// audio formats take the notes from `passes` as they render them, and a
// failure to read them is *read_error; the other formats get them all in
// `tune`.
bool write_export(const Tune& tune, TunePasses& passes,
                  const ExportOptions& options, const std::string& name,
                  OutputFile* out, std::vector<std::string>* messages,
                  std::string* err, std::string* read_error) {
  switch (options.format) {
    case ExportFormat::kMidi:
      return out->write(midi_file(tune), err);
    case ExportFormat::kAbc: {
      const AbcResult abc = abc_tune(tune, title_of(options));
      if (abc.rounded != 0) {
        std::string line = name + ": " +
                           count_of(abc.rounded, "note", "notes") +
                           " rounded to the nearest 1/32 beat";
        if (abc.dropped != 0) {
          line += " (" + std::to_string(abc.dropped) +
                  " of them to nothing, and left out)";
        }
        messages->push_back(line);
      }
      return out->write(abc.text, err);
    }
    case ExportFormat::kSvg:
      return out->write(svg_roll(tune, title_of(options)), err);
    case ExportFormat::kWav:
    case ExportFormat::kFlac: {
      const NoteFeed feed = [&](const TunePasses::Visit& visit,
                                std::string* why) {
        bool visit_failed = false;
        const bool ok = passes.for_each_note(
            [&](const TuneNote& note, std::string* visit_why) {
              visit_failed = !visit(note, visit_why);
              return !visit_failed;
            },
            why);
        if (!ok && !visit_failed) *read_error = *why;
        return ok;
      };
      std::string why;
      if (out->is_stream()) {
        const ByteStream send = [out](std::string_view bytes,
                                      std::string* send_err) {
          return out->write_through(bytes, send_err);
        };
        if (stream_audio(tune, feed, options.audio, send, &why)) return true;
        *err = read_error->empty() ? why : *read_error;
        return false;
      }
      if (render_audio(tune, feed, options.audio, out->fd(), &why)) {
        return true;
      }
      *err = read_error->empty() ? out->failure(why) : *read_error;
      return false;
    }
  }
  return false;
}

}  // namespace

bool is_binary(ExportFormat format) {
  return format == ExportFormat::kMidi || format == ExportFormat::kWav ||
         format == ExportFormat::kFlac;
}

ExitStatus export_song(InputFile& file, const ExportOptions& options,
                       std::vector<std::string>* messages, int* stop_signal) {
  *stop_signal = 0;
  const std::string name = shown_path(options.song_path);
  if (is_same_file(options.out_path, options.song_path)) {
    messages->push_back(
        name +
        (options.out_path == kStandardOutput
             ? std::string(": standard output is the song file, which the "
                           "export would damage")
             : ": the output " + shown_path(options.out_path) +
                   " would replace the song file") +
        "; nothing written");
    return kExitUsage;
  }
  TunePasses passes(file, options.meaning, name);
  const TunePasses::Scan scan = passes.scan();
  if (scan == TunePasses::Scan::kRefused) {
    messages->push_back(name + ": " + passes.error() + "; nothing written");
    return kExitIncomplete;
  }
  if (scan == TunePasses::Scan::kReadFailed) {
    messages->push_back(passes.error());  // names the file, escaped
    return kExitFileError;
  }
  const bool audio = options.format == ExportFormat::kWav ||
                     options.format == ExportFormat::kFlac;
  // The formats not yet written note by note get the whole tune.
  Tune tune = passes.summary();
  std::string err;
  if (!audio && tune.notes.size() != tune.note_count &&
      !passes.for_each_note(
          [&tune](const TuneNote& note, std::string* /*err*/) {
            tune.notes.push_back(note);
            return true;
          },
          &err)) {
    messages->push_back(err + "; nothing written");
    return kExitFileError;
  }
  add_tune_notices(tune, options.meaning, name, messages);

  if (audio && !check_audio(tune, options.audio, &err)) {
    messages->push_back(name + ": " + err + "; nothing written");
    return kExitIncomplete;
  }
  if (audio) {
    const std::string inaudible = inaudible_notice(tune);
    if (!inaudible.empty()) messages->push_back(name + ": " + inaudible);
  }

  std::unique_ptr<OutputFile> out = OutputFile::open(options.out_path, &err);
  std::string read_error;
  if (!out ||
      !write_export(tune, passes, options, name, out.get(), messages, &err,
                    &read_error) ||
      !out->finish(&err)) {
    if (out && out->reader_gone()) {
      *stop_signal = SIGPIPE;
    } else {
      messages->push_back(
          read_error.empty() ? err : read_error + "; nothing written");
    }
    return kExitFileError;
  }
  if (scan == TunePasses::Scan::kDamaged) {
    messages->push_back(name + ": " + passes.error() +
                        "; the notes before it were exported");
    return kExitIncomplete;
  }
  return kExitSuccess;
}

}  // namespace songentry
