#include "score/tune_header.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "base/messages.h"
#include "os/edit_system.h"
#include "os/fd_io.h"
#include "os/file_replacement.h"
#include "score/meaning_options.h"
#include "score/score_options.h"
#include "songfile/posix_song_file.h"
#include "songfile/song_replace.h"

namespace songentry {
namespace {

constexpr std::string_view kSuffix = ".tune";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Checks `value` for the option `name` through its own table, into a
// scratch parse; false with *why told as the command line tells it.
bool check_value(std::string_view name, std::string_view value,
                 std::string* why) {
  const std::string option = "--" + std::string(name);
  if (const MeaningOption* meaning = find_meaning_option(option)) {
    MeaningParse scratch;
    if (meaning->apply(value, &scratch)) return true;
    *why = bad_value_text(meaning->problem, name, value, meaning->hint());
    return false;
  }
  const ScoreOption* score = find_score_option(option);
  ScoreOptions scratch;
  if (score->apply(value, &scratch)) return true;
  *why = bad_value_text(score->problem, name, value, score->hint());
  return false;
}

// Where a new header must have a name: ".NAME" and `suffix`, then six
// random letters, as the song file's replacement names its own.
std::string temp_pattern(const std::string& path, const char* suffix) {
  const size_t slash = path.rfind('/');
  return "." + (slash == std::string::npos ? path : path.substr(slash + 1)) +
         suffix + ".XXXXXX";
}

}  // namespace

void TuneHeader::add(std::string_view name, std::string_view value) {
  std::string flat(value);
  for (char& c : flat) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  lines.push_back({std::string(name), std::string(trim_end(flat)), 0});
}

bool TuneHeader::has(std::string_view name) const {
  return std::any_of(
      lines.begin(), lines.end(),
      [name](const TuneHeaderLine& line) { return line.name == name; });
}

std::optional<std::string> tune_header_path(std::string_view song_path) {
  if (song_path == kStandardInput) return std::nullopt;
  return std::string(song_path) + std::string(kSuffix);
}

bool is_tune_header_option(std::string_view name) {
  const std::string option = "--" + std::string(name);
  return find_meaning_option(option) != nullptr ||
         find_score_option(option) != nullptr;
}

bool parse_tune_header(std::string_view text, TuneHeader* header,
                       TuneHeaderError* error) {
  header->lines.clear();
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    line = trim_end(line);
    size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    line.remove_prefix(first);
    const size_t blank = line.find_first_of(" \t");
    const std::string_view name = line.substr(0, blank);
    const std::string_view value = blank == std::string_view::npos
                                       ? std::string_view()
                                       : line.substr(blank + 1);
    error->line = number;
    if (!is_tune_header_option(name)) {
      error->message =
          "'" + escape_bytes(name) +
          "' is not an option of a tune header (only what gives a tune its "
          "meaning and its score, such as key, meter, title or map)";
      return false;
    }
    if (blank == std::string_view::npos) {
      error->message = "'" + std::string(name) + "' needs a value";
      return false;
    }
    if (!check_value(name, value, &error->message)) {
      error->message = escape_bytes(error->message);
      return false;
    }
    header->lines.push_back({std::string(name), std::string(value), number});
  }
  return true;
}

std::string tune_header_text(const TuneHeader& header) {
  std::string text;
  for (const TuneHeaderLine& line : header.lines) {
    text += line.name + " " + line.value + "\n";
  }
  return text;
}

TuneHeaderFile read_tune_header_file(const std::string& path, std::string* text,
                                     std::string* err) {
  if (missing_in_its_folder(path)) return TuneHeaderFile::kMissing;
  return read_whole_text(path, TextFile::kRegular, text, err)
             ? TuneHeaderFile::kRead
             : TuneHeaderFile::kUnreadable;
}

TuneHeaderFile no_tune_header_file(const std::string& /*path*/,
                                   std::string* /*text*/,
                                   std::string* /*err*/) {
  return TuneHeaderFile::kMissing;
}

TuneHeaderRead read_tune_header(const std::string& song_path,
                                const ReadTuneHeaderFile& read,
                                const ApplyHeaderOption& apply,
                                std::string* err) {
  const std::optional<std::string> path = tune_header_path(song_path);
  if (!path) return TuneHeaderRead::kNone;
  std::string text;
  switch (read(*path, &text, err)) {
    case TuneHeaderFile::kMissing:
      return TuneHeaderRead::kNone;
    case TuneHeaderFile::kUnreadable:
      return TuneHeaderRead::kUnreadable;
    case TuneHeaderFile::kRead:
      break;
  }
  TuneHeader header;
  TuneHeaderError error;
  const std::string name = escape_bytes(*path);
  if (!parse_tune_header(text, &header, &error)) {
    *err = name + ":" + std::to_string(error.line) + ": " + error.message;
    return TuneHeaderRead::kBadLine;
  }
  for (const TuneHeaderLine& line : header.lines) {
    std::string why;
    if (!apply("--" + line.name, line.value, &why)) {
      *err = name + ":" + std::to_string(line.line) + ": " + escape_bytes(why);
      return TuneHeaderRead::kBadLine;
    }
  }
  return TuneHeaderRead::kApplied;
}

bool replace_tune_header(const std::string& song_path, std::string_view text,
                         std::string* err) {
  const std::optional<std::string> path = tune_header_path(song_path);
  const std::string name = escape_bytes(path.value_or(song_path));
  std::string target = path.value_or(song_path);
  int error = 0;
  std::string why;
  if (!path || !follow_links(&target, &error)) {
    *err = "cannot replace " + name + ": " +
           (path ? reason_of(error) : "standard input has no tune header");
    return false;
  }
  struct stat st {};
  const bool existed = stat_path(target, &st);
  const FileOwnership kept = existed ? ownership_of(st) : FileOwnership{};
  std::unique_ptr<FileReplacement> file = FileReplacement::begin(
      target, existed ? &kept : nullptr, temp_pattern(target, ""), &error);
  if (!file) {
    *err = "cannot write a new " + name + " beside it: " + reason_of(error);
    return false;
  }
  if (!file->write(text, &why) || !file->flush(&why)) {
    *err = "cannot write a new " + name + " beside it: " + why;
    return false;
  }
  bool no_link = false;
  if (existed && !link_over(target, target + "~", temp_pattern(target, "~"),
                            &no_link, &why)) {
    *err = "cannot keep " + name + " as " + name + "~: " + why;
    return false;
  }
  switch (file->put_in_place(&why)) {
    case FileReplacement::Placed::kInPlace:
      return true;
    case FileReplacement::Placed::kNotFlushed:
      *err = name +
             " was replaced, but its folder could not be flushed to "
             "the disk: " +
             why;
      return false;
    case FileReplacement::Placed::kFailed:
      break;
  }
  *err = "cannot replace " + name + ": " + why;
  return false;
}

bool replace_song_and_header(SongReplacement* replacement,
                             const std::string& song_path, SongStaging& staged,
                             const TuneHeader* header, std::string* err) {
  const std::optional<std::string> path = tune_header_path(song_path);
  if (header == nullptr || !path) return replacement->commit(staged, err);
  return replacement->commit(
      staged, SongReplacement::Companion{*path, tune_header_text(*header)},
      err);
}

}  // namespace songentry
