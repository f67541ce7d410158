#include "score/score_writer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "midi/midi_writer.h"
#include "score/abc_writer.h"
#include "score/musicxml_writer.h"
#include "support/tune_fixture.h"

namespace songentry {
namespace {

Song long_song(int notes) {
  Song song;
  for (int i = 0; i < notes; ++i) {
    song.push_back({"CDEFGABcdefgab"[i % 14], i % 5 == 2 ? 0.5F : 1.0F});
  }
  return song;
}

// Memory stays flat: every chunk is at most kChunkBytes and the text of
// the bar a note completes, and the chunks joined are the text written at
// once.
TEST(WritePass, WritesTheWholeTextInBoundedChunks) {
  const Tune tune = make_tune(long_song(30000));
  const Score score = make_score({}, {}, tune, "SONG1");
  std::string whole;
  {
    MusicXmlWriter writer(score, &whole);
    for (const TuneNote& note : tune.notes) writer.add(note);
    writer.finish();
  }
  std::string text;
  MusicXmlWriter writer(score, &text);
  std::string joined;
  size_t largest = 0;
  int chunks = 0;
  std::string err;
  ASSERT_TRUE(writer.write(
      feed_of(tune),
      [&](std::string_view bytes, std::string* /*err*/) {
        joined.append(bytes);
        largest = std::max(largest, bytes.size());
        ++chunks;
        return true;
      },
      &err))
      << err;
  EXPECT_GT(chunks, 40);
  EXPECT_LE(largest, kChunkBytes + 8192);
  EXPECT_TRUE(joined == whole);
  EXPECT_TRUE(text.empty());
}

// A sink that fails stops the pass at once, with its reason, and gets
// nothing more; for each writer that streams.
TEST(WritePass, AFailingSinkStopsThePass) {
  const Tune tune = make_tune(long_song(30000));
  const Score score = make_score({}, {}, tune, "SONG1");
  const std::string kFull = "cannot write out: No space left on device";
  struct Case {
    const char* what;
    int fail_at;  // the sink's call that fails
  };
  for (const Case& c : {Case{"the first chunk", 1}, Case{"a later one", 2}}) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    const ByteSink sink = [&](std::string_view /*bytes*/, std::string* err) {
      EXPECT_LT(calls, c.fail_at) << "written to after it failed";
      if (++calls < c.fail_at) return true;
      *err = kFull;
      return false;
    };
    std::string err;
    std::string text;
    AbcWriter abc(score, &text);
    EXPECT_FALSE(abc.write(feed_of(tune), sink, &err));
    EXPECT_EQ(err, kFull);
    calls = 0;
    err.clear();
    text.clear();
    MusicXmlWriter musicxml(score, &text);
    EXPECT_FALSE(musicxml.write(feed_of(tune), sink, &err));
    EXPECT_EQ(err, kFull);
    calls = 0;
    err.clear();
    uint64_t lengthened = 0;
    EXPECT_FALSE(write_midi_file(score, feed_of(tune), tune.end, sink,
                                 &lengthened, &err));
    EXPECT_EQ(err, kFull);
  }
}

// A feed that fails (the song file read again) stops the pass with the
// feed's reason, and nothing after it reaches the sink.
TEST(WritePass, AFailingFeedStopsThePass) {
  const Tune tune = make_tune(long_song(10));
  const Score score = make_score({}, {}, tune, "SONG1");
  const NoteFeed failing = [](const TunePasses::Visit& /*visit*/,
                              std::string* err) {
    *err = "SONG1.DAT: changed while it was read";
    return false;
  };
  std::string out;
  std::string err;
  std::string text;
  AbcWriter writer(score, &text);
  EXPECT_FALSE(writer.write(failing, string_sink(&out), &err));
  EXPECT_EQ(err, "SONG1.DAT: changed while it was read");
  EXPECT_EQ(out, "");
  err.clear();
  uint64_t lengthened = 0;
  EXPECT_FALSE(write_midi_file(score, failing, tune.end, string_sink(&out),
                               &lengthened, &err));
  EXPECT_EQ(err, "SONG1.DAT: changed while it was read");
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace songentry
