#include "song_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song_reader.h"

namespace songentry {
namespace {

bool put(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Flushes standard output and says whether everything written to it since
// the start got there.
bool output_ok(std::string* err) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  *err = std::string("cannot write standard output: ") + std::strerror(errno);
  return false;
}

}  // namespace

void append_csv_row(const Note& note, std::string* out) {
  // The shown letter has no line end, so only a comma or a double quote
  // needs the field quoted.
  if (note.letter == ',' || note.letter == '"') {
    out->push_back('"');
    if (note.letter == '"') out->push_back('"');
    out->push_back(note.letter);
    out->push_back('"');
  } else {
    append_shown_letter(note.letter, out);
  }
  out->push_back(',');
  append_shown_delay(note.delay, out);
  out->push_back('\n');
}

ExitStatus list_song(InputFile& file, const std::string& name,
                     ListFormat format, std::string* err) {
  SongReader reader(file);
  Note note;
  std::string row;
  if (format == ListFormat::kCsv) put(kCsvHeader);
  SongReader::Next next;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
    switch (format) {
      case ListFormat::kLines:
        note.shownote();
        break;
      case ListFormat::kCsv:
        row.clear();
        append_csv_row(note, &row);
        put(row);
        break;
      case ListFormat::kCount:
        break;
    }
  }
  if (format == ListFormat::kCount) {
    put(std::to_string(reader.notes_read()) + "\n");
  }
  // The listing goes out before any message about the file, so that on a
  // terminal the message follows the last note listed.
  if (!output_ok(err)) return kExitListIncomplete;
  switch (next) {
    case SongReader::Next::kDamaged:
      *err = name + ": " + reader.error();
      return kExitListIncomplete;
    case SongReader::Next::kReadFailed:
      *err = reader.error();
      return kExitSongFileError;
    default:
      return kExitSuccess;
  }
}

}  // namespace songentry
