#include "programs/songedit/editing.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/byte_digest.h"
#include "base/messages.h"
#include "os/edit_system.h"
#include "os/posix_system.h"
#include "programs/songlist/listing.h"
#include "score/tune_header.h"
#include "songfile/note_text.h"
#include "songfile/posix_song_file.h"
#include "songfile/song_reader.h"
#include "songfile/song_record.h"
#include "songfile/song_replace.h"

namespace songentry {
namespace {

// How many bytes are gathered before they are written, and read at a time.
constexpr size_t kBlock = size_t{64} * 1024;

// A file read through, its bytes digested as they pass.
class DigestedInputFile : public InputFile {
 public:
  DigestedInputFile(InputFile& file, ByteDigest* digest)
      : file_(file), digest_(digest) {}
  long read(char* buffer, size_t size, std::string* err) override {
    const long n = file_.read(buffer, size, err);
    if (n > 0) digest_->add(std::string_view(buffer, static_cast<size_t>(n)));
    return n;
  }
  int stop_signal() const override { return file_.stop_signal(); }

 private:
  InputFile& file_;
  ByteDigest* digest_;
};

// The song file being replaced, read under the lock from `offset`.
class CurrentFile : public InputFile {
 public:
  CurrentFile(const SongReplacement& replacement, const std::string& name,
              uint64_t offset)
      : replacement_(replacement), name_(name), offset_(offset) {}
  long read(char* buffer, size_t size, std::string* err) override {
    std::string why;
    const long n = replacement_.read_current(offset_, buffer, size, &why);
    if (n < 0) {
      *err = "cannot read " + name_ + ": " + why;
      return -1;
    }
    offset_ += static_cast<uint64_t>(n);
    return n;
  }

 private:
  const SongReplacement& replacement_;
  const std::string& name_;
  uint64_t offset_;
};

// The listing, written to the editor's text file as it is made, and
// digested.
class TextFileConsole : public Console {
 public:
  TextFileConsole(TempText& file, ByteDigest* digest)
      : file_(file), digest_(digest) {}
  long read(char* /*buffer*/, size_t /*size*/, std::string* /*err*/) override {
    return 0;
  }
  bool write(std::string_view bytes, std::string* err) override {
    digest_->add(bytes);
    buffer_.append(bytes);
    return buffer_.size() < kBlock || flush(err);
  }
  bool output_is_terminal() const override { return false; }
  bool input_is_terminal() const override { return false; }
  void report(std::string_view /*message*/) override {}

  // Writes out what is gathered; *err names the text file.
  bool flush(std::string* err) {
    if (!file_.write(buffer_, err)) {
      error_ = *err;
      return false;
    }
    buffer_.clear();
    return true;
  }
  // The text file's failure, where a write failed.
  const std::string& error() const { return error_; }

 private:
  TempText& file_;
  ByteDigest* digest_;
  std::string buffer_;
  std::string error_;
};

// One edit: the song file, and the text the editor is given. Neither is
// held: their digests tell whether bytes read later are the same.
struct Edit {
  std::string name;       // the song file's path, escaped for messages
  std::string text_path;  // the text file the editor edits
  ByteDigest snapshot;    // the song file's bytes when they were read
  ByteDigest original;    // their text, as the editor is first given it
  bool exists = true;     // false for a song file that the edit would make
};

std::string unchanged(const Edit& edit) {
  return edit.name + (edit.exists ? " is unchanged" : " is not made");
}

std::string kept_in(const Edit& edit) {
  return unchanged(edit) + "; the edited text is kept in " +
         escape_bytes(edit.text_path);
}

std::string text_kept(const Edit& edit) {
  return "; the edited text is kept in " + escape_bytes(edit.text_path);
}

// Lists the song file, as far as it reached when it was opened, into
// `text`, digesting the bytes read and the text written.
RunOutcome list_for_edit(const EditOptions& options, TempText& text,
                         Edit* edit) {
  std::string err;
  std::unique_ptr<InputFile> file =
      open_posix_song_to_read(options.path, report_error, &err);
  if (!file) return outcome_of(kExitFileError, err);
  DigestedInputFile bytes(*file, &edit->snapshot);
  TextFileConsole listing(text, &edit->original);
  ExitStatus status =
      list_song(bytes, options.path, ListFormat::kLines, listing, &err);
  if (!listing.error().empty()) {
    err = listing.error();
    status = kExitFileError;
  }
  if (status == kExitSuccess && !listing.flush(&err)) status = kExitFileError;
  return outcome_of(status == kExitSuccess ? kExitSuccess : kExitFileError,
                    err);
}

// The checks before the editor starts, and the song's text written to
// `text`. The outcome is kExitSuccess when the edit is to go on.
RunOutcome read_for_edit(const EditOptions& options, TempText& text,
                         Edit* edit) {
  std::string why;
  if (!options.force && !song_file_can_be_locked(options.path, &why)) {
    return outcome_of(kExitFileError, cannot_lock_to_replace(edit->name, why));
  }
  // A new song is written from nothing; the file is made only if the text
  // holds notes.
  if (missing_in_its_folder(options.path)) {
    edit->exists = false;
    return {};
  }
  // Checked and mended as songentry does before its first prompt: a torn
  // tail is cut off, a damaged file refused.
  SongFileOptions file_options;
  file_options.notify = report_error;
  std::string err;
  std::unique_ptr<SongFile> file =
      open_posix_song_file(options.path, file_options, &err);
  const bool checked = file && file->check(&err);
  const int stop_signal = file && !checked ? file->stop_signal() : 0;
  if (!checked || !file->close(&err)) {
    // The reason stands; only the deed is another than songentry's.
    const std::string appending = "cannot add notes to ";
    if (err.rfind(appending, 0) == 0) {
      err.replace(0, appending.size(), "cannot edit ");
    }
    return outcome_of(kExitFileError, err, stop_signal);
  }
  return list_for_edit(options, text, edit);
}

// Removes the text file, done with; where that fails, names the file left.
void remove_text(const std::string& text_path) {
  if (!remove_file(text_path)) {
    report_error("the text file was left: " + escape_bytes(text_path));
  }
}

// The end of an edit that leaves the song file as it was: the text is
// removed, and the reason said.
RunOutcome no_change(const Edit& edit, const std::string& reason) {
  report_error(edit.exists ? "no change made to " + edit.name + reason
                           : edit.name +
                                 " does not exist and no notes were "
                                 "written; nothing made");
  remove_text(edit.text_path);
  return {};
}

// The end of one run of the editor that did not exit with status 0.
RunOutcome editor_failed(const Edit& edit, const std::string& editor,
                         const std::string& why, bool read,
                         const ByteDigest& text) {
  const bool changed = !read || !(text == edit.original);
  if (!changed) remove_text(edit.text_path);
  return outcome_of(kExitIncomplete,
                    "the editor (" + escape_bytes(editor) + ") " + why + "; " +
                        (changed ? kept_in(edit) : unchanged(edit)));
}

// Whether the edit is to be tried again, after text that is not notes; or
// how the run ends.
std::optional<RunOutcome> ask_to_edit_again(const Edit& edit) {
  if (!input_is_terminal()) return outcome_of(kExitIncomplete, kept_in(edit));
  const Answer answer = ask_yes("songedit: edit again (y/n)? ");
  if (answer.yes) return std::nullopt;
  return outcome_of(kExitIncomplete, kept_in(edit), answer.stop_signal);
}

// What reading the edited text's notes into a staging gave.
enum class Staged { kNotes, kNotNotes, kFailed };

// Reads the edited text's notes, a line at a time, into *staging, and
// digests their records into *records. kNotNotes reports the line that is
// not a note; kFailed sets *err.
Staged stage_edited_notes(const EditOptions& options, const Edit& edit,
                          SongStaging* staging, ByteDigest* records,
                          std::string* err) {
  if (!staging->begin(options.path, err)) {
    *err += text_kept(edit);
    return Staged::kFailed;
  }
  std::string stage_err;
  std::string record;
  NoteTextReader reader(NoteTextFormat::kLines, [&](const Note& note) {
    record.clear();
    append_record(note, &record);
    records->add(record);
    return staging->append_records(record, &stage_err);
  });
  NoteTextError error;
  bool notes = true;
  const bool read = read_text(
      edit.text_path, TextFile::kRegular,
      [&](std::string_view piece) {
        notes = reader.add(piece, &error);
        return notes;
      },
      err);
  if (!read) return Staged::kFailed;
  if (notes) notes = reader.finish(&error);
  if (notes) return Staged::kNotes;
  if (error.line == 0) {
    *err = stage_err + text_kept(edit);
    return Staged::kFailed;
  }
  report_error(escape_bytes(edit.text_path) + ":" + std::to_string(error.line) +
               ": " + error.message);
  return Staged::kNotNotes;
}

// Runs the editor until its text is notes that differ from the song's,
// staged in *staging; or returns how the run ends.
std::optional<RunOutcome> edit_until_notes(
    const EditOptions& options, const Edit& edit,
    std::unique_ptr<SongStaging>* staging) {
  const std::string editor = editor_command();
  for (;;) {
    std::string why;
    int stop_signal = 0;
    const bool edited = run_editor(editor, edit.text_path, &why, &stop_signal);
    if (stop_signal != 0) {
      return outcome_of(kExitIncomplete, kept_in(edit), stop_signal);
    }
    ByteDigest text;
    std::string err;
    const bool read = read_text(
        edit.text_path, TextFile::kRegular,
        [&text](std::string_view piece) {
          text.add(piece);
          return true;
        },
        &err);
    if (!edited) return editor_failed(edit, editor, why, read, text);
    if (!read) return outcome_of(kExitFileError, err);
    if (text == edit.original) return no_change(edit, "");
    *staging = std::make_unique<SongStaging>();
    ByteDigest records;
    switch (stage_edited_notes(options, edit, staging->get(), &records, &err)) {
      case Staged::kNotes:
        // Notes spelled otherwise (blanks, 0.50 for 0.5) are the same
        // notes: the file and its backup of the version before stay as
        // they are.
        if (!(records == edit.snapshot)) return std::nullopt;
        return no_change(edit, ": the edited text has the same notes");
      case Staged::kFailed:
        return outcome_of(kExitFileError, err);
      case Staged::kNotNotes:
        break;
    }
    staging->reset();
    if (std::optional<RunOutcome> ended = ask_to_edit_again(edit)) {
      return ended;
    }
  }
}

// Whether the song file under the lock still begins with the bytes that
// were listed for the edit. False with *err set where it cannot be read.
bool begins_as_listed(const SongReplacement& replacement, const Edit& edit,
                      bool* same, std::string* err) {
  *same = false;
  if (replacement.current_size() < edit.snapshot.size()) return true;
  CurrentFile current(replacement, edit.name, 0);
  ByteDigest digest;
  char buffer[kBlock];
  for (uint64_t left = edit.snapshot.size(); left > 0;) {
    const long n = current.read(
        buffer, static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer)),
        err);
    if (n < 0) return false;
    if (n == 0) return true;  // shorter than its size said
    digest.add(std::string_view(buffer, static_cast<size_t>(n)));
    left -= static_cast<uint64_t>(n);
  }
  *same = digest == edit.snapshot;
  return true;
}

// Stages what was added after the edit's snapshot, as whole records,
// after the edited notes: counts its notes, and leaves out a torn record
// at its end (a run killed as it wrote), saying so. False, with *err set,
// where it holds damage or cannot be read or staged.
bool stage_records_added(const SongReplacement& replacement, const Edit& edit,
                         SongStaging* staging, uint64_t* notes,
                         std::string* err) {
  const uint64_t offset = edit.snapshot.size();
  const uint64_t added = replacement.current_size() - offset;
  CurrentFile file(replacement, edit.name, offset);
  SongReader reader(file, offset);
  Note note;
  SongReader::Next next;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
  }
  *notes = reader.notes_read();
  uint64_t whole = added;
  if (next == SongReader::Next::kDamaged &&
      reader.damage() == SongReader::Damage::kTorn) {
    whole = reader.damage_offset() - offset;
    report_error(edit.name + ": cut off a torn record at byte offset " +
                 std::to_string(reader.damage_offset()) + " (" +
                 std::to_string(added - whole) + " bytes)");
  } else if (next != SongReader::Next::kEnd) {
    *err = edit.name + ": " + reader.error();
    return false;
  }
  // The whole records, read again into the staging.
  CurrentFile records(replacement, edit.name, offset);
  char buffer[kBlock];
  for (uint64_t left = whole; left > 0;) {
    const long n = records.read(
        buffer, static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer)),
        err);
    if (n < 0) return false;
    if (n == 0) break;
    if (!staging->append_records(
            std::string_view(buffer, static_cast<size_t>(n)), err)) {
      return false;
    }
    left -= static_cast<uint64_t>(n);
  }
  return true;
}

// Replaces the song file with the edited notes, staged, and after them
// what was appended since the snapshot was read.
RunOutcome save_edit(const EditOptions& options, const Edit& edit,
                     SongStaging& staging) {
  SongReplacement replacement;
  ReplaceOptions replace_options;
  replace_options.force = options.force;
  replace_options.notify = report_error;
  std::string err;
  if (!replacement.begin(options.path, replace_options, &err)) {
    return outcome_of(kExitFileError, err + text_kept(edit),
                      replacement.stop_signal());
  }
  bool same = false;
  if (!begins_as_listed(replacement, edit, &same, &err)) {
    return outcome_of(kExitFileError, err + "; " + kept_in(edit));
  }
  if (!same) {
    return outcome_of(kExitFileError,
                      edit.name +
                          " was changed by another program while it was "
                          "edited, not only by notes added at its end; " +
                          kept_in(edit));
  }
  uint64_t added_notes = 0;
  if (!stage_records_added(replacement, edit, &staging, &added_notes, &err)) {
    return outcome_of(kExitFileError, err + "; " + kept_in(edit));
  }
  if (!replacement.commit(staging, &err)) {
    return outcome_of(kExitFileError, err + text_kept(edit));
  }
  if (added_notes > 0) {
    report_error("kept " + std::to_string(added_notes) +
                 (added_notes == 1 ? " note" : " notes") + " added to " +
                 edit.name + " while it was edited, after the edited notes");
  }
  remove_text(edit.text_path);
  return {};
}

// What the editor is first given for a song that has no header yet.
constexpr std::string_view kNewHeader =
    "# The tune header: one option a line, as the long options are written\n"
    "# without their --, such as\n"
    "#   title The Rights of Man\n"
    "#   meter 4/4\n"
    "#   key Em\n"
    "#   map X=C#5\n";

// songedit --header: the header beside the song file, edited until its
// lines are a header's, then replaced whole.
RunOutcome edit_header(const EditOptions& options) {
  const std::optional<std::string> path = tune_header_path(options.path);
  if (!path) {
    return outcome_of(kExitFileError, "standard input has no tune header");
  }
  Edit edit;
  edit.name = escape_bytes(*path);
  std::string err;
  // A header is a few lines: it is held whole, unlike the notes.
  std::string original;
  switch (read_tune_header_file(*path, &original, &err)) {
    case TuneHeaderFile::kMissing:
      edit.exists = false;
      original = kNewHeader;
      break;
    case TuneHeaderFile::kUnreadable:
      return outcome_of(kExitFileError, err);
    case TuneHeaderFile::kRead:
      break;
  }
  edit.original.add(original);
  std::unique_ptr<TempText> file = TempText::create("songedit-", &err);
  if (!file || !file->write(original, &err) || !file->close(&err)) {
    return outcome_of(kExitFileError, err);
  }
  edit.text_path = file->path();
  const std::string editor = editor_command();
  std::string text;
  for (;;) {
    std::string why;
    int stop_signal = 0;
    const bool edited = run_editor(editor, edit.text_path, &why, &stop_signal);
    if (stop_signal != 0) {
      return outcome_of(kExitIncomplete, kept_in(edit), stop_signal);
    }
    const bool read =
        read_whole_text(edit.text_path, TextFile::kRegular, &text, &err);
    ByteDigest digest;
    digest.add(text);
    if (!edited) return editor_failed(edit, editor, why, read, digest);
    if (!read) return outcome_of(kExitFileError, err);
    if (text == original) {
      report_error(edit.exists ? "no change made to " + edit.name
                               : edit.name + " is not made");
      remove_text(edit.text_path);
      return {};
    }
    TuneHeader header;
    TuneHeaderError error;
    if (parse_tune_header(text, &header, &error)) break;
    report_error(escape_bytes(edit.text_path) + ":" +
                 std::to_string(error.line) + ": " + error.message);
    if (std::optional<RunOutcome> ended = ask_to_edit_again(edit)) {
      return *ended;
    }
  }
  if (!replace_tune_header(options.path, text, &err)) {
    return outcome_of(kExitFileError, err + "; the edited text is kept in " +
                                          escape_bytes(edit.text_path));
  }
  remove_text(edit.text_path);
  return {};
}

}  // namespace

RunOutcome run_edit(const EditOptions& options) {
  if (options.header) return edit_header(options);
  Edit edit;
  edit.name = escape_bytes(options.path);
  std::string err;
  std::unique_ptr<TempText> text = TempText::create("songedit-", &err);
  if (!text) return outcome_of(kExitFileError, err);
  RunOutcome read = read_for_edit(options, *text, &edit);
  if (read.status != kExitSuccess) return read;
  if (!text->close(&err)) return outcome_of(kExitFileError, err);
  edit.text_path = text->path();
  std::unique_ptr<SongStaging> staging;
  if (std::optional<RunOutcome> ended =
          edit_until_notes(options, edit, &staging)) {
    return *ended;
  }
  return save_edit(options, edit, *staging);
}

}  // namespace songentry
