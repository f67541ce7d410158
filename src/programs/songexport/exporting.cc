#include "programs/songexport/exporting.h"

#include <csignal>
#include <memory>
#include <string_view>
#include <vector>

#include "base/byte_sink.h"
#include "base/messages.h"
#include "midi/midi_writer.h"
#include "os/output_file.h"
#include "score/abc_writer.h"
#include "score/musicxml_writer.h"
#include "score/score.h"
#include "score/score_writer.h"
#include "score/svg_roll.h"
#include "score/tune_notices.h"
#include "score/tune_passes.h"

namespace songentry {
namespace {

std::string title_of(const ExportOptions& options) {
  return song_title(options.score, options.song_path);
}

std::string count_of(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The formats written note by note, from passes over the song file, so
// that memory stays flat in the tune's length.
bool is_streamed(ExportFormat format) {
  return format == ExportFormat::kMidi || format == ExportFormat::kAbc ||
         format == ExportFormat::kMusicXml || format == ExportFormat::kSvg;
}

// A notation's lengths snapped to those a score shows (bar_layout.h).
void add_snapping_notice(uint64_t snapped, uint64_t dropped,
                         const std::string& name,
                         std::vector<std::string>* messages) {
  if (snapped == 0) return;
  std::string line = name + ": " + count_of(snapped, "note", "notes") +
                     " snapped to the nearest length a score shows (1/32 "
                     "beat, or a triplet's third within 1/64 beat)";
  if (dropped != 0) {
    line += "; " + count_of(dropped, "rest", "rests") +
            " too short to show left out";
  }
  messages->push_back(line);
}

// A MIDI note ends at least a tick after it starts (midi_writer.h).
void add_lengthening_notice(uint64_t lengthened, const std::string& name,
                            std::vector<std::string>* messages) {
  if (lengthened == 0) return;
  messages->push_back(name + ": " + count_of(lengthened, "note", "notes") +
                      " shorter than a MIDI tick " +
                      (lengthened == 1 ? "was" : "were") +
                      " lengthened to one");
}

// The output as the sink of a streamed export. A stream gets each chunk at
// once, so that a long export neither waits nor is held in memory. It
// remembers whether it failed: a failure of the song file, which is read
// again as the export is written, is told apart by the words "nothing
// written".
class OutputSink {
 public:
  explicit OutputSink(OutputFile& out) : out_(out) {}

  ByteSink sink() {
    return [this](std::string_view bytes, std::string* err) {
      return took(out_.is_stream() ? out_.write_through(bytes, err)
                                   : out_.write(bytes, err));
    };
  }
  bool finish(std::string* err) { return took(out_.finish(err)); }
  bool failed() const { return failed_; }

 private:
  bool took(bool ok) {
    if (!ok) failed_ = true;
    return ok;
  }

  OutputFile& out_;
  bool failed_ = false;
};

// Writes a streamed format into `sink`; returns false with *err on failure.
// A notation's snapping notice is added to *messages.
bool stream_export(TunePasses& passes, const ExportOptions& options,
                   const std::string& name, const ByteSink& sink,
                   std::vector<std::string>* messages, std::string* err) {
  const Score score = make_score(options.score, options.meaning,
                                 passes.summary(), title_of(options));
  const NoteFeed feed = feed_of(passes);
  switch (options.format) {
    case ExportFormat::kMidi: {
      uint64_t lengthened = 0;
      if (!write_midi_file(score, feed, passes.summary().end, sink, &lengthened,
                           err)) {
        return false;
      }
      add_lengthening_notice(lengthened, name, messages);
      return true;
    }
    case ExportFormat::kAbc:
    case ExportFormat::kMusicXml: {
      std::string text;
      std::unique_ptr<ScoreWriter> writer;
      if (options.format == ExportFormat::kAbc) {
        writer = std::make_unique<AbcWriter>(score, &text);
      } else {
        writer = std::make_unique<MusicXmlWriter>(score, &text);
      }
      if (!writer->write(feed, sink, err)) return false;
      add_snapping_notice(writer->snapped(), writer->dropped(), name, messages);
      return true;
    }
    case ExportFormat::kSvg: {
      // The roll writes its own chunks.
      SvgRoll roll(passes.summary(), options.score, title_of(options), sink);
      return feed([&roll](const TuneNote& note,
                          std::string* why) { return roll.add(note, why); },
                  err) &&
             roll.finish(err);
    }
    default:
      return false;
  }
}

// Writes a format note by note from the passes over the song file.
ExitStatus export_streamed(TunePasses& passes, const ExportOptions& options,
                           const std::string& name, RunOutcome* outcome) {
  std::string err;
  std::unique_ptr<OutputFile> out = OutputFile::open(options.out_path, &err);
  if (!out) {
    outcome->messages.push_back(err);
    return kExitFileError;
  }
  OutputSink sink(*out);
  if (stream_export(passes, options, name, sink.sink(), &outcome->messages,
                    &err) &&
      sink.finish(&err)) {
    return kExitSuccess;
  }
  if (out->reader_gone()) {
    outcome->stop_signal = SIGPIPE;
  } else {
    // A song file that cannot be read again, or changed, writes nothing;
    // its message names it, and says so.
    outcome->messages.push_back(sink.failed() ? err
                                              : err + "; nothing written");
  }
  return kExitFileError;
}

// Renders a recording into `out`, the notes taken from `passes` as they
// are rendered; returns false with *err on failure, and *read_error when it
// was the song file's.
bool write_audio(const Tune& summary, TunePasses& passes,
                 const ExportOptions& options, OutputFile* out,
                 std::string* err, std::string* read_error) {
  const NoteFeed feed = [&](const TunePasses::Visit& visit, std::string* why) {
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
    const ByteSink send_bytes = [out](std::string_view bytes,
                                      std::string* send_err) {
      return out->write_through(bytes, send_err);
    };
    if (stream_audio(summary, feed, options.audio, send_bytes, &why)) {
      return true;
    }
    *err = read_error->empty() ? why : *read_error;
    return false;
  }
  if (render_audio(summary, feed, options.audio, out->fd(), &why)) return true;
  *err = read_error->empty() ? out->failure(why) : *read_error;
  return false;
}

// Writes a recording, rendered note by note from the passes.
ExitStatus export_audio(TunePasses& passes, const ExportOptions& options,
                        const std::string& name, RunOutcome* outcome) {
  std::vector<std::string>* messages = &outcome->messages;
  const Tune& summary = passes.summary();
  std::string err;
  if (!check_audio(summary, options.audio, &err)) {
    messages->push_back(name + ": " + err + "; nothing written");
    return kExitIncomplete;
  }
  const std::string inaudible = inaudible_notice(summary);
  if (!inaudible.empty()) messages->push_back(name + ": " + inaudible);
  std::unique_ptr<OutputFile> out = OutputFile::open(options.out_path, &err);
  std::string read_error;
  if (out &&
      write_audio(summary, passes, options, out.get(), &err, &read_error) &&
      out->finish(&err)) {
    return kExitSuccess;
  }
  if (out && out->reader_gone()) {
    outcome->stop_signal = SIGPIPE;
  } else {
    messages->push_back(read_error.empty() ? err
                                           : read_error + "; nothing written");
  }
  return kExitFileError;
}

// The export, its messages added to *outcome and its stop signal set there.
ExitStatus export_tune(InputFile& file, const ExportOptions& options,
                       RunOutcome* outcome) {
  std::vector<std::string>* messages = &outcome->messages;
  const std::string name = shown_operand(options.song_path);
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
  if (is_binary(options.format) && names_terminal(options.out_path)) {
    messages->push_back(shown_path(options.out_path) +
                        " is a terminal; write the binary format to a file, "
                        "or redirect standard output");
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
  for (const std::string& line :
       tune_notices(passes.summary(), options.meaning.unknown)) {
    messages->push_back(name + ": " + line);
  }
  const ExitStatus written =
      is_streamed(options.format)
          ? export_streamed(passes, options, name, outcome)
          : export_audio(passes, options, name, outcome);
  if (written != kExitSuccess) return written;
  if (scan == TunePasses::Scan::kDamaged) {
    messages->push_back(name + ": " + passes.error() +
                        "; the notes before it were exported");
    return kExitIncomplete;
  }
  return kExitSuccess;
}

}  // namespace

bool is_binary(ExportFormat format) {
  return format == ExportFormat::kMidi || format == ExportFormat::kWav ||
         format == ExportFormat::kFlac || format == ExportFormat::kMp3 ||
         format == ExportFormat::kOgg;
}

RunOutcome export_song(InputFile& file, const ExportOptions& options) {
  RunOutcome outcome;
  outcome.status = export_tune(file, options, &outcome);
  if (outcome.stop_signal == 0) outcome.stop_signal = file.stop_signal();
  return outcome;
}

}  // namespace songentry
