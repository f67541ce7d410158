#include "programs/songimport/importing.h"

#include <memory>
#include <string>
#include <utility>

#include "base/messages.h"
#include "midi/midi_melody.h"
#include "midi/midi_reader.h"
#include "os/edit_system.h"
#include "os/posix_system.h"
#include "score/tune_header.h"
#include "songfile/note_text.h"
#include "songfile/posix_song_file.h"
#include "songfile/song_record.h"
#include "songfile/song_replace.h"

namespace songentry {

namespace {

// Appends under the lock and with the checks of a songentry run; with
// `not_empty_error`, only into an empty file (see SongFileOptions).
RunOutcome append_records(const std::string& path, const std::string& records,
                          const std::string& not_empty_error) {
  SongFileOptions file_options;
  file_options.durable = true;
  file_options.not_empty_error = not_empty_error;
  file_options.notify = report_error;
  std::string err;
  std::unique_ptr<SongFile> file =
      open_posix_song_file(path, file_options, &err);
  if (!file) return outcome_of(kExitFileError, err);
  size_t stored = 0;
  if (!file->check(&err) || !file->append(records, &stored, &err)) {
    // A write cut short keeps its whole records.
    if (stored != 0) {
      err += " (" +
             std::to_string(whole_records_within(records, stored).count) +
             " notes were added, the rest not)";
    }
    return outcome_of(kExitFileError, err, file->stop_signal());
  }
  if (!file->close(&err)) {
    // Every note was added and flushed to the disk (durable): the message
    // says so, since a second run would add them again.
    err += " (" +
           std::to_string(whole_records_within(records, records.size()).count) +
           " notes were added and flushed to the disk)";
    return outcome_of(kExitFileError, err);
  }
  return outcome_of(kExitSuccess, err);
}

// The name of the input in messages.
std::string input_name(const ImportOptions& options) {
  return options.input_path.empty() ? "standard input"
                                    : escape_bytes(options.input_path);
}

// Reads the notes of a MIDI file's bytes into `sink`. On failure returns
// the exit status with *err set, or kExitFileError with *err empty when the
// sink stopped the reading.
ExitStatus read_midi_notes(const ImportOptions& options,
                           const std::string& bytes, const NoteSink& sink,
                           std::string* err) {
  const std::string input = input_name(options);
  MidiSong song;
  MidiError error;
  if (!read_midi(bytes, &song, &error)) {
    *err = input + ": byte offset " + std::to_string(error.offset) + ": " +
           error.message + "; nothing was imported";
    return kExitIncomplete;
  }
  Melody melody;
  if (!melody_of(song, options.melody, &melody, err)) {
    *err = input + ": " + *err;
    return kExitIncomplete;
  }
  if (!melody.unknown.empty()) report_error(input + ": " + melody.unknown);
  if (melody.no_length != 0) {
    report_error(input + ": " + std::to_string(melody.no_length) +
                 (melody.no_length == 1 ? " note of no length was"
                                        : " notes of no length were") +
                 " left out");
  }
  if (melody.dropped != 0) {
    report_error(input + ": " + std::to_string(melody.dropped) +
                 (melody.dropped == 1 ? " note" : " notes") +
                 " under the melody, the highest note sounding, were "
                 "dropped (--track and --channel choose another part)");
  }
  for (const Note& note : melody.notes) {
    if (!sink(note)) {
      err->clear();
      return kExitFileError;
    }
  }
  return kExitSuccess;
}

// The input read as it arrives: its first bytes tell a MIDI file, which is
// read whole (its chunks point anywhere in it), from text, whose lines are
// read as they end, so that a text is never held whole. Each note goes to
// the sink as it is read.
class InputNotes {
 public:
  InputNotes(const ImportOptions& options, NoteSink sink)
      : options_(options),
        sink_(sink),
        text_(options.csv ? NoteTextFormat::kCsv : NoteTextFormat::kLines,
              std::move(sink)) {}

  // Takes the next piece; false once the input is refused.
  bool take(std::string_view piece) {
    if (kind_ == Kind::kUnknown) {
      head_.append(piece);
      if (head_.size() < 4) return true;
      return decide() && take_decided(std::exchange(head_, std::string()));
    }
    return take_decided(piece);
  }

  // After the whole input, or once take() refused it: the exit status, with
  // *err set unless it is kExitSuccess; kExitFileError with *err empty when
  // the sink stopped the reading.
  ExitStatus finish(std::string* err) {
    if (status_ != kExitSuccess) {
      *err = std::move(err_);
      return status_;
    }
    if (kind_ == Kind::kUnknown &&
        (!decide() || !take_decided(std::exchange(head_, std::string())))) {
      return finish(err);
    }
    if (kind_ == Kind::kMidi)
      return read_midi_notes(options_, midi_, sink_, err);
    NoteTextError error;
    if (!text_.finish(&error)) return refused_text(error, err);
    return kExitSuccess;
  }

 private:
  enum class Kind { kUnknown, kMidi, kText };

  bool decide() {
    const bool midi =
        options_.midi || (!options_.csv && looks_like_midi(head_));
    kind_ = midi ? Kind::kMidi : Kind::kText;
    if (!midi && !options_.midi_option.empty()) {
      status_ = kExitUsage;
      err_ = options_.midi_option + " is for a MIDI input, and " +
             input_name(options_) + " is text (see 'songimport --help')";
      return false;
    }
    return true;
  }

  bool take_decided(std::string_view piece) {
    if (kind_ == Kind::kMidi) {
      midi_.append(piece);
      return true;
    }
    NoteTextError error;
    if (text_.add(piece, &error)) return true;
    status_ = refused_text(error, &err_);
    return false;
  }

  ExitStatus refused_text(const NoteTextError& error, std::string* err) {
    if (error.line == 0) {
      err->clear();
      return kExitFileError;
    }
    *err = input_name(options_) + ":" + std::to_string(error.line) + ": " +
           error.message;
    return kExitIncomplete;
  }

  const ImportOptions& options_;
  NoteSink sink_;
  Kind kind_ = Kind::kUnknown;
  std::string head_;  // the first bytes, until they tell the kind
  std::string midi_;
  NoteTextReader text_;
  ExitStatus status_ = kExitSuccess;
  std::string err_;
};

// Reads the input's notes into `sink`; the outcome is kExitSuccess when all
// of them were read. `sink_err` is the sink's reason when it stopped.
RunOutcome read_input(const ImportOptions& options, const NoteSink& sink,
                      const std::string& sink_err) {
  std::string err;
  InputNotes input(options, sink);
  if (!read_text(
          options.input_path, TextFile::kInput,
          [&input](std::string_view piece) { return input.take(piece); },
          &err)) {
    return outcome_of(kExitFileError, err);
  }
  const ExitStatus read = input.finish(&err);
  if (read == kExitSuccess) return {};
  return outcome_of(read, err.empty() ? sink_err : err);
}

// Stages the input's notes in a new song file beside the old one, and puts
// it in place under the lock, with the tune header when options give one: a
// replacement (--replace), or a missing or empty file made
// (`not_empty_error` set), never holding the tune whole.
RunOutcome staged_import(const ImportOptions& options,
                         const std::string& not_empty_error) {
  std::string err;
  SongStaging staging;
  if (!staging.begin(options.song_path, &err)) {
    return outcome_of(kExitFileError, err);
  }
  std::string stage_err;
  const RunOutcome read = read_input(
      options,
      [&staging, &stage_err](const Note& note) {
        return staging.append(note, &stage_err);
      },
      stage_err);
  if (read.status != kExitSuccess) return read;
  SongReplacement replacement;
  ReplaceOptions replace_options;
  replace_options.force = options.force;
  replace_options.not_empty_error = not_empty_error;
  replace_options.notify = report_error;
  if (!replacement.begin(options.song_path, replace_options, &err)) {
    return outcome_of(kExitFileError, err, replacement.stop_signal());
  }
  const TuneHeader* header = options.header.empty() ? nullptr : &options.header;
  const bool replaced = replace_song_and_header(&replacement, options.song_path,
                                                staging, header, &err);
  return outcome_of(replaced ? kExitSuccess : kExitFileError, err);
}

}  // namespace

RunOutcome run_import(const ImportOptions& options) {
  const std::string song = escape_bytes(options.song_path);
  switch (options.mode) {
    case ImportMode::kCreate:
      // A file that holds notes is left as it is, its torn tail included;
      // the file is looked at under the lock it is replaced under.
      return staged_import(options,
                           song +
                               " is not empty; --append adds the notes "
                               "after those in it, --replace replaces it");
    case ImportMode::kAppend: {
      // The notes go in as songentry appends them; the header is left as
      // it is.
      std::string records;
      RunOutcome read = read_input(
          options,
          [&records](const Note& note) {
            append_record(note, &records);
            return true;
          },
          "");
      if (read.status != kExitSuccess) return read;
      return append_records(options.song_path, records, "");
    }
    case ImportMode::kReplace:
      return staged_import(options, "");
  }
  return {};
}

}  // namespace songentry
