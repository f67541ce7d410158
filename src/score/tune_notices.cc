#include "score/tune_notices.h"

#include "songfile/note.h"

namespace songentry {
namespace {

std::string notes_of(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " note" : " notes");
}

}  // namespace

std::vector<std::string> tune_notices(const Tune& summary,
                                      UnknownLetters unknown) {
  std::vector<std::string> lines;
  for (int byte = 0; byte < 256; ++byte) {
    const uint64_t count = summary.unknown_counts[byte];
    if (count == 0) continue;
    std::string line = "the letter '";
    append_shown_letter(static_cast<char>(byte), &line);
    line += "' has no pitch; " + notes_of(count);
    if (unknown == UnknownLetters::kSkip) {
      line += " left out";
    } else {
      line += count == 1 ? " taken as a rest" : " taken as rests";
    }
    lines.push_back(line);
  }
  if (summary.bad_delays != 0) {
    lines.push_back(notes_of(summary.bad_delays) +
                    " left out for a delay that is zero, negative or not "
                    "finite");
  }
  return lines;
}

}  // namespace songentry
