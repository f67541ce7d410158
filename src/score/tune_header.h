// The tune header: the options that give a song file's notes their meaning
// and their score, kept in a small text file beside it, so that songexport
// and songplay need not be told them again on every command line.
//
// Where it is: the header of the song file FILE is FILE.tune, in the same
// folder (SONG1.DAT -> SONG1.DAT.tune, songs/reel.dat ->
// songs/reel.dat.tune). Standard input ("-") has none. A missing header is
// no header; one that is there but cannot be read (its permissions, a
// directory in its place) is an error that names it.
//
// The format: text, one option a line, in the long option's own words
// without its "--", then one blank, then the value:
//
//   # The Rights of Man, as my teacher plays it
//   title The Rights of Man
//   meter 4/4
//   key Em
//   map X=C#5
//
// The value is the rest of the line after the one blank that ends the name
// (so a title keeps its inner blanks), less any blanks and carriage return
// at its end, so a header written on another system reads the same. A line
// whose first non-blank byte is '#' is a comment; a blank line is nothing.
// An option that may be given more than once on a command line (map) is
// given on as many lines. The options are those of meaning_options.h and
// score_options.h, read by those tables: a header holds exactly the options
// a tune's meaning and score take, and an option added to either table is a
// header line with no change here. What only one run's output takes (-o,
// -t, --rate, --voice, --max-seconds, --device) is refused, as an unknown
// name is: it belongs on the command line.
//
// Against the command line: the header's lines are applied first, by the
// same code as the options, and the command line's after them, so an option
// given there wins over its line. Maps add up: the header's maps and then
// the command line's, so a letter the command line maps means what the
// command line says, and the header's other maps stay.
#ifndef SONGENTRY_TUNE_HEADER_H_
#define SONGENTRY_TUNE_HEADER_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace songentry {

class SongReplacement;
class SongStaging;

// One line of a header: an option's name without "--" and its value.
struct TuneHeaderLine {
  std::string name;   // "key"
  std::string value;  // "Em"
  int line = 0;       // where it was read, counted from 1; 0 when made
};

// A header: its options in order.
struct TuneHeader {
  std::vector<TuneHeaderLine> lines;

  // Adds the line "NAME VALUE" (a line feed in the value is a blank).
  void add(std::string_view name, std::string_view value);
  // Whether a line gives the option `name`: an import adds what it learns
  // of the tune only where the command line gave nothing.
  bool has(std::string_view name) const;
  bool empty() const { return lines.empty(); }
};

// The header's path for the song file at `song_path`, or none for "-".
std::optional<std::string> tune_header_path(std::string_view song_path);

// Whether a header holds the option `name` (without "--").
bool is_tune_header_option(std::string_view name);

struct TuneHeaderError {
  int line = 0;
  std::string message;  // the reason, as a bad option's is told
};

// Reads a header's text into *header. Each line's option is one a header
// holds and its value one that option takes (checked by the option's own
// table). Returns false at the first bad line, with *error its line and
// reason.
bool parse_tune_header(std::string_view text, TuneHeader* header,
                       TuneHeaderError* error);

// The text of a header, as parse_tune_header reads it.
std::string tune_header_text(const TuneHeader& header);

// The header file at a path, as a program finds it.
enum class TuneHeaderFile { kMissing, kRead, kUnreadable };
// Reads the header file at `path` into *text; kUnreadable with *err
// ("cannot read NAME: reason").
using ReadTuneHeaderFile = std::function<TuneHeaderFile(
    const std::string& path, std::string* text, std::string* err)>;
// The real files (os/edit_system.h): a regular file only, so a FIFO or a
// directory in a header's place is refused, not waited on.
TuneHeaderFile read_tune_header_file(const std::string& path, std::string* text,
                                     std::string* err);
// No headers anywhere: for a run that reads none.
TuneHeaderFile no_tune_header_file(const std::string& path, std::string* text,
                                   std::string* err);

// Applies an option ("--key", value) as the command line does; false with
// *why set when it refuses it.
using ApplyHeaderOption = std::function<bool(
    std::string_view option, std::string_view value, std::string* why)>;

enum class TuneHeaderRead {
  kNone,        // no header: standard input, or no file
  kApplied,     // every line applied
  kBadLine,     // *err is "FILE.tune:LINE: reason", a usage error
  kUnreadable,  // *err is "cannot read FILE.tune: reason", a file error
};

// Reads the header of the song file at `song_path` through `read` and hands
// each line, as "--NAME" and its value, to `apply`, in order.
TuneHeaderRead read_tune_header(const std::string& song_path,
                                const ReadTuneHeaderFile& read,
                                const ApplyHeaderOption& apply,
                                std::string* err);

// Steps 3 to 6 of the song file's replacement (songfile/song_replace.h)
// with its header: the song file becomes the records staged in `staged`
// and, unless `header` is null, its header becomes `header`, the old one kept
// as FILE.tune~ beside FILE~. The header is put in place just before the song
// file, and put back as it was if the song file cannot be, so that a run ended
// at any moment never leaves the new notes under the old header, nor a torn
// header (the worst is the new header over the old notes, for the moment
// between the two renames). A null `header` leaves the header as it is.
bool replace_song_and_header(SongReplacement* replacement,
                             const std::string& song_path, SongStaging& staged,
                             const TuneHeader* header, std::string* err);

// Replaces the header of the song file at `song_path` alone (songedit
// --header), as os/file_replacement.h replaces a file: whole, its links
// followed and its mode kept, the old one kept as FILE.tune~. On failure
// the header is as it was, and *err names it and the reason.
bool replace_tune_header(const std::string& song_path, std::string_view text,
                         std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_TUNE_HEADER_H_
