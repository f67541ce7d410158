// Tunes for the format tests, built from (letter, delay) pairs as a song
// file holds them.
#ifndef SONGENTRY_TESTS_TUNE_FIXTURE_H_
#define SONGENTRY_TESTS_TUNE_FIXTURE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_sink.h"
#include "score/tune.h"
#include "songfile/song_record.h"

namespace songentry {

using Song = std::vector<std::pair<char, float>>;

// The stored records of `song`, as a song file holds them.
inline std::string song_records(const Song& song) {
  std::string records;
  for (const auto& [letter, delay] : song) {
    Note note;
    note.letter = letter;
    note.delay = delay;
    append_record(note, &records);
  }
  return records;
}

inline Tune make_tune(const Song& song, const TuneMeaning& meaning = {}) {
  TuneBuilder builder(meaning);
  std::string err;
  for (const auto& [letter, delay] : song) {
    Note note;
    note.letter = letter;
    note.delay = delay;
    EXPECT_TRUE(builder.add(note, &err)) << err;
  }
  return builder.tune();
}

// A sink that appends every chunk to *out, where songexport's would go to
// its output.
inline ByteSink string_sink(std::string* out) {
  return [out](std::string_view bytes, std::string* /*err*/) {
    out->append(bytes);
    return true;
  };
}

}  // namespace songentry

#endif  // SONGENTRY_TESTS_TUNE_FIXTURE_H_
