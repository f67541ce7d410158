#include "programs/songlist/listing.h"

#include <string_view>

#include "base/messages.h"
#include "songfile/note_text.h"
#include "songfile/song_reader.h"

namespace songentry {
namespace {

// Collects the listing and writes it out in large blocks.
class Listing {
 public:
  explicit Listing(Console& console) : console_(console) {}

  std::string& text() { return text_; }
  // Writes out the text once a block has gathered, or, with `all`,
  // whatever there is. After the first failure writes nothing more.
  bool write(bool all = false) {
    if (failed_) return false;
    if (text_.size() < kBlock && !all) return true;
    if (!text_.empty() && !console_.write(text_, &error_)) {
      failed_ = true;
      error_ = "cannot write standard output: " + error_;
      return false;
    }
    text_.clear();
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kBlock = size_t{64} * 1024;

  Console& console_;
  std::string text_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

ExitStatus list_song(InputFile& file, const std::string& name,
                     ListFormat format, Console& console, std::string* err) {
  SongReader reader(file);
  Note note;
  Listing out(console);
  ShownDelays delays;
  if (format == ListFormat::kCsv) out.text() += kCsvHeader;
  SongReader::Next next;
  while ((next = reader.next(&note)) == SongReader::Next::kNote) {
    switch (format) {
      case ListFormat::kLines:
        append_shown_note(note, delays, &out.text());
        break;
      case ListFormat::kCsv:
        append_csv_row(note, delays, &out.text());
        break;
      case ListFormat::kCount:
        break;
    }
    if (!out.write()) break;
  }
  // A count is only printed when it is the count of the file's notes, or
  // of those before the damage; a file that could not be read has none.
  if (format == ListFormat::kCount && next != SongReader::Next::kReadFailed) {
    out.text() += std::to_string(reader.notes_read()) + "\n";
  }
  // The listing goes out before any message about the file, so that on a
  // terminal the message follows the last note listed.
  if (!out.write(true)) {
    *err = out.error();
    return kExitIncomplete;
  }
  switch (next) {
    case SongReader::Next::kDamaged:
      *err = shown_operand(name) + ": " + reader.error();
      return kExitIncomplete;
    case SongReader::Next::kReadFailed:
      *err = reader.error();
      return kExitFileError;
    default:
      return kExitSuccess;
  }
}

}  // namespace songentry
