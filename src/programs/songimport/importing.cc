#include "programs/songimport/importing.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <utility>

#include "abc/abc_melody.h"
#include "abc/abc_reader.h"
#include "base/messages.h"
#include "midi/midi_import.h"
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

// The file songimport reads, where it lies or held in memory.
class InputBytes : public MidiBytes {
 public:
  explicit InputBytes(const InputAtOffsets& input) : input_(input) {}
  uint64_t size() const override { return input_.size(); }
  bool read(uint64_t offset, size_t size, char* out,
            std::string* err) override {
    return input_.read(offset, size, out, err);
  }

 private:
  const InputAtOffsets& input_;
};

// What a refusal of the MIDI file is told, and its status.
ExitStatus refused_midi(const std::string& input, const MidiError& error,
                        std::string* err) {
  if (error.unreadable) {
    *err = "cannot read " + input + ": " + error.message;
    return kExitFileError;
  }
  *err = input + ": byte offset " + std::to_string(error.offset) + ": " +
         error.message + "; nothing was imported";
  return kExitIncomplete;
}

std::string notes_were(uint64_t count, std::string_view what) {
  return std::to_string(count) + (count == 1 ? " note " : " notes ") +
         std::string(what) + (count == 1 ? " was" : " were");
}

// Tells what the melody's counts say that the user should know.
void report_counts(const std::string& input, const MelodyCounts& counts,
                   const MelodyOptions& options) {
  if (counts.no_length != 0) {
    report_error(input + ": " + notes_were(counts.no_length, "of no length") +
                 " left out");
  }
  if (counts.dropped != 0) {
    report_error(input + ": " + std::to_string(counts.dropped) +
                 (counts.dropped == 1 ? " note" : " notes") +
                 " under the melody, the highest note sounding, were "
                 "dropped (--track and --channel choose another part)");
  }
  if (options.quantize) {
    char largest[32] = {};
    const auto written =
        std::to_chars(largest, largest + sizeof largest - 1,
                      counts.largest_move, std::chars_format::general, 3);
    *written.ptr = 0;
    std::string text =
        input + ": quantized: " + notes_were(counts.moved, "") + " moved";
    text.replace(text.find("  "), 2, " ");
    if (counts.moved != 0) {
      text += std::string(", the largest move ") + largest + " beats";
    }
    if (counts.quantized_away != 0) {
      text += "; " +
              notes_were(counts.quantized_away, "left no length by the grid") +
              " dropped";
    }
    report_error(text);
  }
}

// Reads the melody of a MIDI file into `sink` and adds what it chose to
// *header, in two passes over `bytes`: the first learns what the letters
// and the header need, the second hands over the notes. On failure returns
// the exit status with *err set, or kExitFileError with *err empty when
// the sink stopped the reading.
ExitStatus import_midi(const ImportOptions& options, MidiBytes* bytes,
                       const NoteSink& sink, TuneHeader* header,
                       std::string* err) {
  const std::string input = input_name(options);
  MidiReader reader(bytes);
  MidiError error;
  if (!reader.open(&error)) return refused_midi(input, error, err);
  MelodyCounts melody_counts;
  const auto failed = [&] {
    if (!error.message.empty()) return refused_midi(input, error, err);
    *err = input + ": " + *err;
    return kExitIncomplete;
  };
  MidiChoice choice;
  if (!choose_from_file(&reader, options.melody, options.unknown_given,
                        options.letters_given, &choice, &melody_counts, err,
                        &error)) {
    return failed();
  }
  if (!choice.left_over.empty()) {
    std::string pitches;
    for (int pitch : choice.left_over) {
      if (!pitches.empty()) pitches += ", ";
      pitches += pitch_name(pitch);
    }
    *err = input + ": no free letter is left for " + pitches +
           "; --unknown nearest or --unknown rest takes them";
    return kExitIncomplete;
  }
  const MelodyOptions chosen = options_for_choice(choice, options.melody);
  MelodyLetters letters(chosen);
  // A sink that stops takes no more notes; the reading goes on to the end
  // of the pass, which a refusal of the file may yet end.
  bool stopped = false;
  const auto put = [&sink, &stopped](const Note& note) {
    if (!stopped && !sink(note)) stopped = true;
  };
  if (!read_melody(
          &reader, chosen, nullptr,
          [&](const MelodyStretch& stretch) { letters.add(stretch, put); },
          &melody_counts, err, &error)) {
    return failed();
  }
  letters.finish(put);
  if (stopped) {
    err->clear();
    return kExitFileError;
  }
  if (!letters.unknown().empty()) {
    if (chosen.unknown == UnknownPitches::kError) {
      *err = input + ": " + letters.unknown_text();
      return kExitIncomplete;
    }
    report_error(input + ": " + letters.unknown_text());
  }
  report_counts(input, melody_counts, options.melody);
  report_error(input + ": " + choice_summary(choice));
  add_choice_to_header(choice, options.melody, header);
  return kExitSuccess;
}

// "X:1 Soldier's Joy, X:2 Drowsy Maggie" and how many more.
std::string listed_tunes(const AbcReader& reader) {
  std::string list;
  for (const AbcTuneSummary& tune : reader.listed()) {
    if (!list.empty()) list += ", ";
    list += "X:" + std::to_string(tune.number);
    if (!tune.title.empty()) list += " " + escape_bytes(tune.title);
  }
  if (reader.tune_count() > reader.listed().size()) {
    list += " and " +
            std::to_string(reader.tune_count() - reader.listed().size()) +
            " more";
  }
  return list;
}

// The notes of the ABC tune `reader` has read into `sink`, and its header
// into *header, its notices reported. On failure returns the exit status
// with *err set, or kExitFileError with *err empty when the sink stopped.
ExitStatus read_abc_notes(const ImportOptions& options, AbcReader* reader,
                          const NoteSink& sink, TuneHeader* header,
                          std::string* err) {
  const std::string input = input_name(options);
  AbcTune tune;
  AbcError error;
  switch (reader->finish(&tune, &error)) {
    case AbcReader::Result::kRefused:
      *err = input + ":" + std::to_string(error.line) + ":" +
             std::to_string(error.column) + ": " + error.message +
             "; nothing was imported";
      return kExitIncomplete;
    case AbcReader::Result::kSeveral:
      *err = input + " holds " + std::to_string(reader->tune_count()) +
             " tunes; --tune N or --tune TITLE chooses one: " +
             listed_tunes(*reader);
      return kExitUsage;
    case AbcReader::Result::kNoTune:
      if (reader->tune_count() == 0) {
        *err = input + " holds no ABC tune (a tune starts with a line X:N)";
      } else if (options.tune.by == AbcChoice::By::kNumber) {
        *err = input +
               " holds no tune X:" + std::to_string(options.tune.number) +
               "; its " + std::to_string(reader->tune_count()) +
               " tunes are: " + listed_tunes(*reader);
      } else {
        *err = input + " holds no tune titled '" +
               escape_bytes(options.tune.title) + "'; its " +
               std::to_string(reader->tune_count()) +
               " tunes are: " + listed_tunes(*reader);
      }
      return kExitIncomplete;
    case AbcReader::Result::kTune:
      break;
  }
  AbcSong song;
  if (!song_of_abc(tune, &song, err)) {
    *err = input + ": " + *err + "; nothing was imported";
    return kExitIncomplete;
  }
  for (const std::string& notice : song.notices) {
    report_error(input + ": " + notice);
  }
  // The tune's header after what the command line gave, which stays as it
  // gave it.
  for (const auto& [name, value] : song.header) {
    if (name == "map" || !header->has(name)) header->add(name, value);
  }
  if (options.mode == ImportMode::kAppend) {
    report_error(input +
                 ": the tune's header (its key, meter and letters) is not "
                 "written with --append; the song's own stays");
  }
  for (const Note& note : song.notes) {
    if (!sink(note)) {
      err->clear();
      return kExitFileError;
    }
  }
  return kExitSuccess;
}

// The input read as it arrives: its first bytes tell a MIDI file, which
// from a pipe is held whole (its chunks point anywhere in it; a regular
// file is read where it lies instead, imported_midi_in_place), from text,
// whose lines are read as they end, so that a text is never held whole, or
// ABC, read a line at a time up to the tune chosen. Each note goes to the
// sink as it is read (an ABC tune's once the tune is read, its repeats
// written out).
class InputNotes {
 public:
  InputNotes(const ImportOptions& options, NoteSink sink, TuneHeader* header)
      : options_(options),
        header_(header),
        sink_(sink),
        text_(options.csv ? NoteTextFormat::kCsv : NoteTextFormat::kLines,
              std::move(sink)),
        abc_(options.tune) {}

  // Takes the next piece; false once the input is refused.
  bool take(std::string_view piece) {
    if (kind_ == Kind::kUnknown) {
      head_.append(piece);
      if (!can_decide()) return true;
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
    if (kind_ == Kind::kMidi) return import_spooled(err);
    if (kind_ == Kind::kAbc)
      return read_abc_notes(options_, &abc_, sink_, header_, err);
    NoteTextError error;
    if (!text_.finish(&error)) return refused_text(error, err);
    return kExitSuccess;
  }

 private:
  enum class Kind { kUnknown, kMidi, kText, kAbc };

  // The first bytes tell the kind: four for MIDI, the first line past
  // comments for ABC (or as much as a line may be).
  bool can_decide() const {
    if (options_.csv || options_.midi || options_.abc) return true;
    if (head_.size() < 4) return false;
    return looks_like_midi(head_) || looks_like_abc(head_, false).has_value() ||
           head_.size() > kMaxAbcLine;
  }

  bool decide() {
    const bool midi =
        options_.midi || (!options_.csv && looks_like_midi(head_));
    const bool abc =
        !midi &&
        (options_.abc ||
         (!options_.csv && looks_like_abc(head_, true).value_or(false)));
    kind_ = midi ? Kind::kMidi : abc ? Kind::kAbc : Kind::kText;
    if (options_.tune.by != AbcChoice::By::kOnly && !abc) {
      status_ = kExitUsage;
      err_ = "--tune is for an ABC input, and " + input_name(options_) +
             " is not ABC (see 'songimport --help')";
      return false;
    }
    if (abc && options_.header.has("key")) {
      status_ = kExitUsage;
      err_ =
          "--key is for a MIDI or text input; an ABC tune's key is its "
          "K: line, which its letters follow";
      return false;
    }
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
      if (!spool_) spool_ = TempText::create("songimport-midi-", &err_);
      if (spool_ && spool_->write(piece, &err_)) return true;
      spool_.reset();
      status_ = kExitFileError;
      return false;
    }
    // The reader stops the reading once it has the tune, or refused it.
    if (kind_ == Kind::kAbc) return abc_.add(piece);
    NoteTextError error;
    if (text_.add(piece, &error)) return true;
    status_ = refused_text(error, &err_);
    return false;
  }

  // The MIDI file copied from the pipe, read where it lies in the copy,
  // which is removed after.
  ExitStatus import_spooled(std::string* err) {
    if (!spool_) spool_ = TempText::create("songimport-midi-", err);
    if (!spool_) return kExitFileError;
    const std::string path = spool_->path();
    if (!spool_->close(err)) return kExitFileError;
    std::unique_ptr<InputAtOffsets> input = InputAtOffsets::open(path, err);
    ExitStatus status = kExitFileError;
    if (input) {
      InputBytes bytes(*input);
      status = import_midi(options_, &bytes, sink_, header_, err);
    } else if (err->empty()) {
      *err = "cannot read the copy of " + input_name(options_) + ", " +
             escape_bytes(path);
    }
    remove_file(path);
    return status;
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
  TuneHeader* header_;
  NoteSink sink_;
  Kind kind_ = Kind::kUnknown;
  std::string head_;  // the first bytes, until they tell the kind
  std::unique_ptr<TempText> spool_;  // a MIDI file, as it comes
  NoteTextReader text_;
  AbcReader abc_;
  ExitStatus status_ = kExitSuccess;
  std::string err_;
};

// Whether the input is a regular file that holds a MIDI file (or is taken
// as one); then its notes went to `sink` and *header has what it chose, or
// *status and *err say why not.
bool imported_midi_in_place(const ImportOptions& options, const NoteSink& sink,
                            TuneHeader* header, ExitStatus* status,
                            std::string* err) {
  if (options.csv) return false;
  std::unique_ptr<InputAtOffsets> input =
      InputAtOffsets::open(options.input_path, err);
  if (!input) {
    *status = kExitFileError;
    return !err->empty();
  }
  char head[4] = {};
  const size_t size = static_cast<size_t>(std::min<uint64_t>(4, input->size()));
  if (!input->read(0, size, head, err)) {
    *err = "cannot read " + input_name(options) + ": " + *err;
    *status = kExitFileError;
    return true;
  }
  if (!options.midi && !looks_like_midi(std::string_view(head, size))) {
    return false;
  }
  InputBytes bytes(*input);
  *status = import_midi(options, &bytes, sink, header, err);
  return true;
}

// Reads the input's notes into `sink`, and what a MIDI file's import chose
// into *header; the outcome is kExitSuccess when all of them were read.
// `sink_err` is the sink's reason when it stopped.
RunOutcome read_input(const ImportOptions& options, const NoteSink& sink,
                      const std::string& sink_err, TuneHeader* header) {
  std::string err;
  ExitStatus status = kExitSuccess;
  if (imported_midi_in_place(options, sink, header, &status, &err)) {
    if (status == kExitSuccess) return {};
    return outcome_of(status, err.empty() ? sink_err : err);
  }
  InputNotes input(options, sink, header);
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
  TuneHeader header = options.header;
  RunOutcome read = read_input(
      options,
      [&staging, &stage_err](const Note& note) {
        return staging.append(note, &stage_err);
      },
      stage_err, &header);
  if (read.status != kExitSuccess) return read;
  SongReplacement replacement;
  ReplaceOptions replace_options;
  replace_options.force = options.force;
  replace_options.not_empty_error = not_empty_error;
  replace_options.notify = report_error;
  if (!replacement.begin(options.song_path, replace_options, &err)) {
    return outcome_of(kExitFileError, err, replacement.stop_signal());
  }
  const bool replaced =
      replace_song_and_header(&replacement, options.song_path, staging,
                              header.empty() ? nullptr : &header, &err);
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
      // it is, whatever a MIDI file's import chose.
      std::string records;
      TuneHeader unused;
      RunOutcome read = read_input(
          options,
          [&records](const Note& note) {
            append_record(note, &records);
            return true;
          },
          "", &unused);
      if (read.status != kExitSuccess) return read;
      return append_records(options.song_path, records, "");
    }
    case ImportMode::kReplace:
      return staged_import(options, "");
  }
  return {};
}

}  // namespace songentry
