// Notes as text: songlist's listing read back, for songimport and songedit,
// and the CSV row songlist writes.
//
// The line form is what songlist prints: one note a line, the letter, one or
// more blanks, the delay, and perhaps more blanks before the line feed. The
// blanks are those of blank.h but the line feed, so a line may end in CR LF.
// Lines that are empty or hold only blanks are skipped; the last line may
// lack its line feed.
//
//   letter = a printable ASCII byte other than a blank or a backslash
//          | "\\"                       (the backslash)
//          | "\x" hex hex               (any byte but a blank; either case)
//   delay  = a number in songentry's delay grammar (delay_scanner.h), the
//            whole of it, rounded as songentry rounds it
//          | "nan" | "-nan" | "inf" | "-inf"
//
// songlist shows every NaN as nan or -nan, without its payload, so a NaN is
// read back as the quiet NaN with no payload: 0x7FC00000, or 0xFFC00000 for
// -nan. A file whose NaNs have those bits, and every file songentry writes,
// lists and reads back to the same bytes.
//
// The CSV form is songlist --csv: the header line "letter,delay", then one
// row a note, the letter as in a line, then a comma and the delay, with
// nothing between. The letter field may be quoted ("..." with "" for a
// double quote inside), as songlist quotes a comma and a double quote, and
// as spreadsheets may quote any field. A carriage return before a line feed
// is taken as part of the line end, since CSV is often written with CR LF.
// Empty lines are skipped.
//
// In both forms a UTF-8 byte order mark at the start of the text is
// skipped, as editors on some systems write one.
//
// A blank is never a letter: songentry never stores one, and songlist
// reports a song file that holds one as damaged.
#ifndef SONGENTRY_NOTE_TEXT_H_
#define SONGENTRY_NOTE_TEXT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "songfile/note.h"

namespace songentry {

enum class NoteTextFormat {
  kLines,  // as songlist prints them
  kCsv,    // as songlist --csv prints them
};

// The quiet NaNs that "nan" and "-nan" read as.
inline constexpr uint32_t kShownNanBits = 0x7FC00000;
inline constexpr uint32_t kShownNegativeNanBits = 0xFFC00000;

struct NoteTextError {
  uint64_t line = 0;  // counted from 1
  // What was found, escaped, and what was expected:
  // found "C0.5", expected a blank after the letter
  std::string message;
};

// The longest line that can be a note: a letter, blanks and a delay, its
// digits as many as anyone writes, and more. A longer line is refused at
// its first kMaxNoteLineSize + 1 bytes, so that a text without line ends is
// never held whole.
inline constexpr size_t kMaxNoteLineSize = 4096;

// Takes each note read, in order; false stops the reading (the taker keeps
// its own reason).
using NoteSink = std::function<bool(const Note& note)>;

// Reads the notes of a text that arrives in pieces, in order, each line as
// it ends: only a line not yet ended is held. Each note goes to `sink` as
// its line is read, or into *notes. All of the text is read or none of it:
// on the first line that is not a note, add() or finish() returns false
// with *error set, *notes is left empty (what went to a sink is the
// caller's to drop), and the reader is not to be used again. When the sink
// stops the reading, they return false with error->line 0.
class NoteTextReader {
 public:
  NoteTextReader(NoteTextFormat format, std::vector<Note>* notes);
  NoteTextReader(NoteTextFormat format, NoteSink sink);
  bool add(std::string_view piece, NoteTextError* error);
  // After the last piece: reads a last line that has no line feed.
  bool finish(NoteTextError* error);

 private:
  bool add_lines(std::string_view piece, NoteTextError* error);
  bool read_line(std::string_view line, NoteTextError* error);
  bool too_long(NoteTextError* error);
  bool fail(std::string what, uint64_t line, NoteTextError* error);

  NoteTextFormat format_;
  std::vector<Note>* notes_ = nullptr;  // when not read into a sink
  NoteSink sink_;
  bool header_read_;
  std::string head_;      // the text's first bytes, while they may be a
                          // byte order mark
  bool started_ = false;  // past a byte order mark, or sure there is none
  std::string pending_;   // a line not yet ended
  uint64_t line_number_ = 0;
};

// Reads every note of `text` into *notes, as NoteTextReader reads it in one
// piece.
bool parse_note_text(std::string_view text, NoteTextFormat format,
                     std::vector<Note>* notes, NoteTextError* error);

// The CSV header, and a note's row appended to *out, as the listing
// writes them: the letter as shown in a line, quoted when it is a comma or
// a double quote; the delay as shown in a line, its text from `delays`.
inline constexpr char kCsvHeader[] = "letter,delay\n";
void append_csv_row(const Note& note, ShownDelays& delays, std::string* out);

}  // namespace songentry

#endif  // SONGENTRY_NOTE_TEXT_H_
