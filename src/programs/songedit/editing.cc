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

std::string kept_in(const std::string& name, const std::string& text_path) {
  return name + " is unchanged; the edited text is kept in " +
         escape_bytes(text_path);
}

// The checks before the editor starts, and the song's bytes and text. The
// outcome is kExitSuccess when the edit is to go on.
RunOutcome read_for_edit(const EditOptions& options, const std::string& name,
                         std::string* snapshot, std::string* text) {
  std::string why;
  if (!options.force && !song_file_can_be_locked(options.path, &why)) {
    return outcome_of(kExitFileError, cannot_lock_to_replace(name, why));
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
  if (!read_snapshot(options.path, snapshot, &err)) {
    return outcome_of(kExitFileError, err);
  }
  BytesInputFile bytes(*snapshot);
  TextConsole listing;
  const ExitStatus status =
      list_song(bytes, options.path, ListFormat::kLines, listing, &err);
  *text = std::move(listing.text);
  return outcome_of(status == kExitSuccess ? kExitSuccess : kExitFileError,
                    err);
}

// Removes the text file, done with; where that fails, names the file left.
void remove_text(const std::string& text_path) {
  if (!remove_file(text_path)) {
    report_error("the text file was left: " + escape_bytes(text_path));
  }
}

// Runs the editor until its text is notes, into *notes; or returns how the
// run ends.
std::optional<ExitStatus> edit_until_notes(const std::string& name,
                                           const std::string& text_path,
                                           const std::string& original,
                                           std::vector<Note>* notes,
                                           std::string* err) {
  const std::string editor = editor_command();
  for (;;) {
    std::string why;
    const bool edited = run_editor(editor, text_path, &why);
    std::string text;
    const bool read =
        read_whole_text(text_path, TextFile::kRegular, &text, err);
    if (!edited) {
      const bool changed = !read || text != original;
      if (!changed) remove_text(text_path);
      *err = "the editor (" + escape_bytes(editor) + ") " + why + "; " +
             (changed ? kept_in(name, text_path) : name + " is unchanged");
      return kExitIncomplete;
    }
    if (!read) return kExitFileError;
    if (text == original) {
      report_error("no change made to " + name);
      remove_text(text_path);
      return kExitSuccess;
    }
    NoteTextError error;
    if (parse_note_text(text, NoteTextFormat::kLines, notes, &error)) {
      return std::nullopt;
    }
    report_error(escape_bytes(text_path) + ":" + std::to_string(error.line) +
                 ": " + error.message);
    if (!input_is_terminal() || !ask_yes("songedit: edit again (y/n)? ")) {
      *err = kept_in(name, text_path);
      return kExitIncomplete;
    }
  }
}

// Replaces the song file with the edited notes, and after them what was
// appended since `snapshot` was read.
RunOutcome save_edit(const EditOptions& options, const std::string& name,
                     const std::string& snapshot,
                     const std::vector<Note>& notes,
                     const std::string& text_path) {
  SongReplacement replacement;
  ReplaceOptions replace_options;
  replace_options.force = options.force;
  replace_options.notify = report_error;
  std::string err;
  if (!replacement.begin(options.path, replace_options, &err)) {
    return outcome_of(
        kExitFileError,
        err + "; the edited text is kept in " + escape_bytes(text_path),
        replacement.stop_signal());
  }
  const std::string_view current = replacement.current();
  if (current.substr(0, snapshot.size()) != snapshot) {
    return outcome_of(kExitFileError,
                      name +
                          " was changed by another program while it was "
                          "edited, not only by notes added at its end; " +
                          kept_in(name, text_path));
  }
  std::string added;
  uint64_t added_notes = 0;
  if (!whole_records_added(name, current.substr(snapshot.size()),
                           snapshot.size(), &added, &added_notes, &err)) {
    return outcome_of(kExitFileError, err + "; " + kept_in(name, text_path));
  }
  std::string bytes = records_of(notes);
  bytes += added;
  if (!replacement.replace(bytes, &err)) {
    return outcome_of(kExitFileError, err + "; the edited text is kept in " +
                                          escape_bytes(text_path));
  }
  if (added_notes > 0) {
    report_error("kept " + std::to_string(added_notes) +
                 (added_notes == 1 ? " note" : " notes") + " added to " + name +
                 " while it was edited, after the edited notes");
  }
  remove_text(text_path);
  return {};
}

}  // namespace

RunOutcome run_edit(const EditOptions& options) {
  const std::string name = escape_bytes(options.path);
  std::string snapshot;
  std::string original;
  RunOutcome read = read_for_edit(options, name, &snapshot, &original);
  if (read.status != kExitSuccess) return read;
  std::string err;
  std::string text_path;
  if (!write_temp_text("songedit-", original, &text_path, &err)) {
    return outcome_of(kExitFileError, err);
  }
  std::vector<Note> notes;
  if (std::optional<ExitStatus> ended =
          edit_until_notes(name, text_path, original, &notes, &err)) {
    return outcome_of(*ended, err);
  }
  return save_edit(options, name, snapshot, notes, text_path);
}

}  // namespace songentry
