#include "programs/songedit/editing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "os/edit_system.h"
#include "os/posix_system.h"
#include "programs/songimport/importing.h"
#include "programs/songlist/listing.h"
#include "score/tune_header.h"
#include "songfile/note_text.h"
#include "songfile/posix_song_file.h"
#include "songfile/song_reader.h"
#include "songfile/song_replace.h"

namespace songentry {
namespace {

// Bytes already in memory, read as a file.
class BytesInputFile : public InputFile {
 public:
  explicit BytesInputFile(std::string_view bytes) : bytes_(bytes) {}
  long read(char* buffer, size_t size, std::string* /*err*/) override {
    size = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), size);
    bytes_.remove_prefix(size);
    return static_cast<long>(size);
  }

 private:
  std::string_view bytes_;
};

// A console whose output is gathered in memory, for the listing.
class TextConsole : public Console {
 public:
  long read(char* /*buffer*/, size_t /*size*/, std::string* /*err*/) override {
    return 0;
  }
  bool write(std::string_view bytes, std::string* /*err*/) override {
    text.append(bytes);
    return true;
  }
  bool output_is_terminal() const override { return false; }
  bool input_is_terminal() const override { return false; }
  void report(std::string_view /*message*/) override {}

  std::string text;
};

// The whole song file as far as it reached when it was opened.
bool read_snapshot(const std::string& path, std::string* bytes,
                   std::string* err) {
  std::unique_ptr<InputFile> file =
      open_posix_song_to_read(path, report_error, err);
  if (!file) return false;
  char buffer[64 * 1024];
  for (;;) {
    const long n = file->read(buffer, sizeof buffer, err);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

// What was added after the edit's snapshot, as whole records: counts its
// notes, and leaves out a torn record at its end (a run killed as it
// wrote), saying so. False, with *err set, where it holds damage.
bool whole_records_added(const std::string& name, std::string_view added,
                         uint64_t offset, std::string* records, uint64_t* notes,
                         std::string* err) {
  BytesInputFile file(added);
  SongReader reader(file, offset);
  Note note;
  SongReader::Next next;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
  }
  *notes = reader.notes_read();
  if (next == SongReader::Next::kDamaged &&
      reader.damage() == SongReader::Damage::kTorn) {
    const uint64_t whole = reader.damage_offset() - offset;
    report_error(name + ": cut off a torn record at byte offset " +
                 std::to_string(reader.damage_offset()) + " (" +
                 std::to_string(added.size() - whole) + " bytes)");
    *records = added.substr(0, whole);
    return true;
  }
  if (next != SongReader::Next::kEnd) {
    *err = name + ": " + reader.error();
    return false;
  }
  *records = added;
  return true;
}

// One edit: the song file, and the text the editor is given.
struct Edit {
  std::string name;       // the song file's path, escaped for messages
  std::string text_path;  // the text file the editor edits
  std::string snapshot;   // the song file's bytes when they were read
  std::string original;   // their text, as the editor is first given it
  bool exists = true;     // false for a song file that the edit would make
};

std::string unchanged(const Edit& edit) {
  return edit.name + (edit.exists ? " is unchanged" : " is not made");
}

std::string kept_in(const Edit& edit) {
  return unchanged(edit) + "; the edited text is kept in " +
         escape_bytes(edit.text_path);
}

// The checks before the editor starts, and the song's bytes and text. The
// outcome is kExitSuccess when the edit is to go on.
RunOutcome read_for_edit(const EditOptions& options, Edit* edit) {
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
  if (!read_snapshot(options.path, &edit->snapshot, &err)) {
    return outcome_of(kExitFileError, err);
  }
  BytesInputFile bytes(edit->snapshot);
  TextConsole listing;
  const ExitStatus status =
      list_song(bytes, options.path, ListFormat::kLines, listing, &err);
  edit->original = std::move(listing.text);
  return outcome_of(status == kExitSuccess ? kExitSuccess : kExitFileError,
                    err);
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
                         const std::string& text) {
  const bool changed = !read || text != edit.original;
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

// Runs the editor until its text is notes that differ from the song's,
// into *notes; or returns how the run ends.
std::optional<RunOutcome> edit_until_notes(const Edit& edit,
                                           std::vector<Note>* notes) {
  const std::string editor = editor_command();
  for (;;) {
    std::string why;
    int stop_signal = 0;
    const bool edited = run_editor(editor, edit.text_path, &why, &stop_signal);
    if (stop_signal != 0) {
      return outcome_of(kExitIncomplete, kept_in(edit), stop_signal);
    }
    std::string text;
    std::string err;
    const bool read =
        read_whole_text(edit.text_path, TextFile::kRegular, &text, &err);
    if (!edited) return editor_failed(edit, editor, why, read, text);
    if (!read) return outcome_of(kExitFileError, err);
    if (text == edit.original) return no_change(edit, "");
    NoteTextError error;
    if (parse_note_text(text, NoteTextFormat::kLines, notes, &error)) {
      // Notes spelled otherwise (blanks, 0.50 for 0.5) are the same notes:
      // the file and its backup of the version before stay as they are.
      if (records_of(*notes) != edit.snapshot) return std::nullopt;
      return no_change(edit, ": the edited text has the same notes");
    }
    report_error(escape_bytes(edit.text_path) + ":" +
                 std::to_string(error.line) + ": " + error.message);
    if (std::optional<RunOutcome> ended = ask_to_edit_again(edit)) {
      return ended;
    }
  }
}

// Replaces the song file with the edited notes, and after them what was
// appended since the snapshot was read.
RunOutcome save_edit(const EditOptions& options, const Edit& edit,
                     const std::vector<Note>& notes) {
  SongReplacement replacement;
  ReplaceOptions replace_options;
  replace_options.force = options.force;
  replace_options.notify = report_error;
  std::string err;
  if (!replacement.begin(options.path, replace_options, &err)) {
    return outcome_of(
        kExitFileError,
        err + "; the edited text is kept in " + escape_bytes(edit.text_path),
        replacement.stop_signal());
  }
  const std::string_view current = replacement.current();
  if (current.substr(0, edit.snapshot.size()) != edit.snapshot) {
    return outcome_of(kExitFileError,
                      edit.name +
                          " was changed by another program while it was "
                          "edited, not only by notes added at its end; " +
                          kept_in(edit));
  }
  std::string added;
  uint64_t added_notes = 0;
  if (!whole_records_added(edit.name, current.substr(edit.snapshot.size()),
                           edit.snapshot.size(), &added, &added_notes, &err)) {
    return outcome_of(kExitFileError, err + "; " + kept_in(edit));
  }
  std::string bytes = records_of(notes);
  bytes += added;
  if (!replacement.replace(bytes, &err)) {
    return outcome_of(kExitFileError, err + "; the edited text is kept in " +
                                          escape_bytes(edit.text_path));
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
  switch (read_tune_header_file(*path, &edit.original, &err)) {
    case TuneHeaderFile::kMissing:
      edit.exists = false;
      edit.original = kNewHeader;
      break;
    case TuneHeaderFile::kUnreadable:
      return outcome_of(kExitFileError, err);
    case TuneHeaderFile::kRead:
      break;
  }
  if (!write_temp_text("songedit-", edit.original, &edit.text_path, &err)) {
    return outcome_of(kExitFileError, err);
  }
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
    if (!edited) return editor_failed(edit, editor, why, read, text);
    if (!read) return outcome_of(kExitFileError, err);
    if (text == edit.original) {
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
  RunOutcome read = read_for_edit(options, &edit);
  if (read.status != kExitSuccess) return read;
  std::string err;
  if (!write_temp_text("songedit-", edit.original, &edit.text_path, &err)) {
    return outcome_of(kExitFileError, err);
  }
  std::vector<Note> notes;
  if (std::optional<RunOutcome> ended = edit_until_notes(edit, &notes)) {
    return *ended;
  }
  return save_edit(options, edit, notes);
}

}  // namespace songentry
