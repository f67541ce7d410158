#include "songfile/note_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/blank.h"
#include "base/messages.h"
#include "number/delay_scanner.h"

namespace songentry {
namespace {

// Writes a CSV row's letter field at `out`, with room for
// kMaxShownLetterSize characters; returns the end. The shown letter has no
// line end, so only a comma or a double quote needs the field quoted, and
// the quoted field is no longer than a shown letter.
char* put_csv_letter(char letter, char* out) {
  if (letter != ',' && letter != '"') return put_shown_letter(letter, out);
  *out++ = '"';
  if (letter == '"') *out++ = '"';
  *out++ = letter;
  *out++ = '"';
  return out;
}

// How much of what was found a message shows: enough to recognise the
// line, not a whole runaway line.
constexpr size_t kMaxFoundShown = 40;

constexpr char kLetterForms[] =
    "a letter: a printable byte, \\\\ or \\xHH, not a blank";
constexpr char kDelayForms[] =
    "a delay: a decimal number, nan, -nan, inf or -inf";

// The blanks within a line: every blank (blank.h) but the line feed that
// ends it, so that a carriage return before it, a vertical tab or a form
// feed separates as a space does.
bool is_line_blank(char c) { return c != '\n' && is_blank(c); }

// The UTF-8 byte order mark that some editors put at the start of a text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string found(std::string_view text) {
  const bool cut = text.size() > kMaxFoundShown;
  return "found \"" + escape_bytes(text.substr(0, kMaxFoundShown)) +
         (cut ? "...\"" : "\"");
}

// The text up to the first line blank.
std::string_view word_at(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !is_line_blank(text[end])) ++end;
  return text.substr(0, end);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the shown letter at the start of `text` (not empty) into *letter;
// returns its size, or 0 with *what set.
size_t parse_letter(std::string_view text, char* letter, std::string* what) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (text[0] == '\\') {
    if (text.size() >= 2 && text[1] == '\\') {
      *letter = '\\';
      return 2;
    }
    if (text.size() >= 4 && text[1] == 'x' && hex_value(text[2]) >= 0 &&
        hex_value(text[3]) >= 0) {
      const char value =
          static_cast<char>(hex_value(text[2]) * 16 + hex_value(text[3]));
      if (is_blank(value)) {
        *what = found(text.substr(0, 4)) +
                ", expected a letter that is not a blank";
        return 0;
      }
      *letter = value;
      return 4;
    }
    *what = found(text.substr(0, std::min<size_t>(text.size(), 4))) +
            ", expected " + kLetterForms;
    return 0;
  }
  if (byte > 0x20 && byte < 0x7F) {
    *letter = text[0];
    return 1;
  }
  *what = found(text.substr(0, 1)) + ", expected " + kLetterForms;
  return 0;
}

// Reads `text`, all of it, as a delay.
bool parse_delay(std::string_view text, float* delay, std::string* what) {
  uint32_t bits;
  if (text == "nan") {
    bits = kShownNanBits;
  } else if (text == "-nan") {
    bits = kShownNegativeNanBits;
  } else if (text == "inf") {
    bits = 0x7F800000;
  } else if (text == "-inf") {
    bits = 0xFF800000;
  } else {
    const DelayScan scan = scan_delay(text);
    if (!scan.ok || scan.consumed != text.size()) {
      *what = found(text) + ", expected " + kDelayForms;
      return false;
    }
    bits = scan.bits;
  }
  std::memcpy(delay, &bits, sizeof *delay);
  return true;
}

bool only_line_blanks(std::string_view line) {
  return std::all_of(line.begin(), line.end(), is_line_blank);
}

// One line of songlist's listing, not empty.
bool parse_listed_note(std::string_view line, Note* note, std::string* what) {
  if (is_line_blank(line[0])) {
    *what = found(line) + ", expected " + kLetterForms +
            " at the start of the line";
    return false;
  }
  const size_t letter_size = parse_letter(line, &note->letter, what);
  if (letter_size == 0) return false;
  std::string_view rest = line.substr(letter_size);
  if (rest.empty()) {
    *what = found(line) + ", expected a blank and a delay after the letter";
    return false;
  }
  if (!is_line_blank(rest[0])) {
    *what = found(word_at(line)) + ", expected a blank after the letter";
    return false;
  }
  while (!rest.empty() && is_line_blank(rest[0])) rest.remove_prefix(1);
  const std::string_view delay = word_at(rest);
  if (!parse_delay(delay, &note->delay, what)) return false;
  rest.remove_prefix(delay.size());
  while (!rest.empty() && is_line_blank(rest[0])) rest.remove_prefix(1);
  if (!rest.empty()) {
    *what = found(rest) + " after the delay, expected the end of the line";
    return false;
  }
  return true;
}

// The letter field of a CSV row: a shown letter, perhaps quoted. Sets
// *size to the field's size in `row`.
bool parse_csv_letter(std::string_view row, char* letter, size_t* size,
                      std::string* what) {
  std::string shown;
  if (row[0] == '"') {
    size_t i = 1;
    for (;;) {
      if (i >= row.size()) {
        *what = found(row) + ", expected a closing double quote";
        return false;
      }
      if (row[i] == '"') {
        if (i + 1 < row.size() && row[i + 1] == '"') {
          shown.push_back('"');
          i += 2;
          continue;
        }
        break;
      }
      shown.push_back(row[i++]);
    }
    *size = i + 1;
  } else {
    *size = std::min(row.find(','), row.size());
    shown = row.substr(0, *size);
  }
  if (shown.empty()) {
    *what = found(row.substr(0, *size)) + ", expected " + kLetterForms;
    return false;
  }
  const size_t letter_size = parse_letter(shown, letter, what);
  if (letter_size == 0) return false;
  if (letter_size != shown.size()) {
    *what = found(shown) + ", expected one letter";
    return false;
  }
  return true;
}

bool parse_csv_note(std::string_view row, Note* note, std::string* what) {
  size_t letter_field;
  if (!parse_csv_letter(row, &note->letter, &letter_field, what)) return false;
  if (letter_field >= row.size() || row[letter_field] != ',') {
    *what = found(row) + ", expected a comma after the letter";
    return false;
  }
  return parse_delay(row.substr(letter_field + 1), &note->delay, what);
}

}  // namespace

void append_csv_row(const Note& note, ShownDelays& delays, std::string* out) {
  // Built whole on the stack and appended once, as a note's line is.
  char row[kMaxShownNoteSize];
  char* end = put_csv_letter(note.letter, row);
  *end++ = ',';
  const std::string_view delay = delays.of(note.delay);
  std::memcpy(end, delay.data(), delay.size());
  end += delay.size();
  *end++ = '\n';
  out->append(row, end);
}

NoteTextReader::NoteTextReader(NoteTextFormat format, std::vector<Note>* notes)
    : format_(format),
      notes_(notes),
      sink_([notes](const Note& note) {
        notes->push_back(note);
        return true;
      }),
      header_read_(format != NoteTextFormat::kCsv) {
  notes_->clear();
}

NoteTextReader::NoteTextReader(NoteTextFormat format, NoteSink sink)
    : format_(format),
      sink_(std::move(sink)),
      header_read_(format != NoteTextFormat::kCsv) {}

bool NoteTextReader::add(std::string_view piece, NoteTextError* error) {
  if (started_) return add_lines(piece, error);
  // A byte order mark is looked for whole, however the text arrives.
  const std::string_view head =
      piece.substr(0, kByteOrderMark.size() - head_.size());
  head_.append(head);
  piece.remove_prefix(head.size());
  if (kByteOrderMark.starts_with(head_) &&
      head_.size() < kByteOrderMark.size()) {
    return true;
  }
  started_ = true;
  const std::string first = head_ == kByteOrderMark ? "" : std::move(head_);
  head_.clear();
  return add_lines(first, error) && add_lines(piece, error);
}

bool NoteTextReader::add_lines(std::string_view piece, NoteTextError* error) {
  while (!piece.empty()) {
    const size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(piece);
      return pending_.size() <= kMaxNoteLineSize || too_long(error);
    }
    bool ok;
    if (pending_.empty()) {
      ok = read_line(piece.substr(0, end), error);
    } else {
      pending_.append(piece.substr(0, end));
      ok = read_line(pending_, error);
      pending_.clear();
    }
    if (!ok) return false;
    piece.remove_prefix(end + 1);
  }
  return true;
}

bool NoteTextReader::finish(NoteTextError* error) {
  if (!started_) {
    started_ = true;
    const std::string first = std::move(head_);
    head_.clear();
    if (!add_lines(first, error)) return false;
  }
  if (pending_.empty()) return true;
  const std::string last = std::move(pending_);
  pending_.clear();
  return read_line(last, error);
}

bool NoteTextReader::too_long(NoteTextError* error) {
  return fail(found(pending_) + ", a line longer than " +
                  std::to_string(kMaxNoteLineSize) + " bytes, which no note is",
              ++line_number_, error);
}

bool NoteTextReader::fail(std::string what, uint64_t line,
                          NoteTextError* error) {
  if (notes_ != nullptr) notes_->clear();
  error->line = line;
  error->message = std::move(what);
  return false;
}

bool NoteTextReader::read_line(std::string_view line, NoteTextError* error) {
  ++line_number_;
  if (line.size() > kMaxNoteLineSize) {
    --line_number_;
    pending_ = line.substr(0, kMaxNoteLineSize + 1);
    return too_long(error);
  }
  if (format_ == NoteTextFormat::kCsv && line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  const std::string_view header(kCsvHeader, std::strlen(kCsvHeader) - 1);
  std::string what;
  bool ok;
  Note note;
  if (format_ == NoteTextFormat::kLines) {
    if (only_line_blanks(line)) return true;
    ok = parse_listed_note(line, &note, &what);
  } else if (line.empty()) {
    return true;
  } else if (!header_read_) {
    header_read_ = true;
    if (line == header) return true;
    ok = false;
    what =
        found(line) + ", expected the header \"" + std::string(header) + "\"";
  } else {
    ok = parse_csv_note(line, &note, &what);
  }
  if (!ok) return fail(std::move(what), line_number_, error);
  if (sink_(note)) return true;
  error->line = 0;
  error->message.clear();
  return false;
}

bool parse_note_text(std::string_view text, NoteTextFormat format,
                     std::vector<Note>* notes, NoteTextError* error) {
  NoteTextReader reader(format, notes);
  return reader.add(text, error) && reader.finish(error);
}

}  // namespace songentry
