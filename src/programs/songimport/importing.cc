#include "programs/songimport/importing.h"

#include <memory>
#include <string>
#include <utility>

#include "base/messages.h"
#include "midi/midi_melody.h"
#include "midi/midi_reader.h"
#include "os/edit_system.h"
#include "os/posix_system.h"
#include "songfile/note_text.h"
#include "songfile/posix_song_file.h"
#include "songfile/song_record.h"
#include "songfile/song_replace.h"

namespace songentry {

std::string records_of(const std::vector<Note>& notes) {
  std::string records;
  records.reserve(notes.size() * 6);
  for (const Note& note : notes) append_record(note, &records);
  return records;
}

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

// Reads the notes of `text`, songlist's lines or CSV, or a MIDI file, into
// *notes. On failure returns the exit status with *err set.
ExitStatus read_notes(const ImportOptions& options, const std::string& text,
                      std::vector<Note>* notes, std::string* err) {
  const std::string input = options.input_path.empty()
                                ? "standard input"
                                : escape_bytes(options.input_path);
  if (options.midi || (!options.csv && looks_like_midi(text))) {
    MidiSong song;
    MidiError error;
    if (!read_midi(text, &song, &error)) {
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
    if (melody.dropped != 0) {
      report_error(input + ": " + std::to_string(melody.dropped) +
                   (melody.dropped == 1 ? " note" : " notes") +
                   " under the melody, the highest note sounding, were "
                   "dropped (--track and --channel choose another part)");
    }
    *notes = std::move(melody.notes);
    return kExitSuccess;
  }
  if (!options.midi_option.empty()) {
    *err = options.midi_option + " is for a MIDI input, and " + input +
           " is text (see 'songimport --help')";
    return kExitUsage;
  }
  NoteTextError error;
  if (!parse_note_text(
          text, options.csv ? NoteTextFormat::kCsv : NoteTextFormat::kLines,
          notes, &error)) {
    *err = input + ":" + std::to_string(error.line) + ": " + error.message;
    return kExitIncomplete;
  }
  return kExitSuccess;
}

}  // namespace

RunOutcome run_import(const ImportOptions& options) {
  std::string err;
  std::string text;
  if (!read_whole_text(options.input_path, TextFile::kInput, &text, &err)) {
    return outcome_of(kExitFileError, err);
  }
  std::vector<Note> notes;
  const ExitStatus read = read_notes(options, text, &notes, &err);
  if (read != kExitSuccess) return outcome_of(read, err);
  text = std::string();
  const std::string records = records_of(notes);
  const std::string song = escape_bytes(options.song_path);
  switch (options.mode) {
    case ImportMode::kCreate:
      // A file that holds notes is left as it is, its torn tail included;
      // the file is looked at under the lock the records are written under.
      return append_records(options.song_path, records,
                            song +
                                " is not empty; --append adds the notes "
                                "after those in it, --replace replaces it");
    case ImportMode::kAppend:
      return append_records(options.song_path, records, "");
    case ImportMode::kReplace: {
      SongReplacement replacement;
      ReplaceOptions replace_options;
      replace_options.force = options.force;
      replace_options.notify = report_error;
      if (!replacement.begin(options.song_path, replace_options, &err)) {
        return outcome_of(kExitFileError, err, replacement.stop_signal());
      }
      const bool replaced = replacement.replace(records, &err);
      return outcome_of(replaced ? kExitSuccess : kExitFileError, err);
    }
  }
  return {};
}

}  // namespace songentry
