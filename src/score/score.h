// A score's settings once the tune is known: the options with every
// default settled (the title, the key, the clef), as the notation formats
// (ABC, MusicXML) and MIDI's meta events write them.
#ifndef SONGENTRY_SCORE_H_
#define SONGENTRY_SCORE_H_

#include <string>
#include <string_view>

#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {

struct Score {
  std::string title;
  Meter meter;
  double pickup = 0;  // beats
  Key key;
  bool bass_clef = false;
  int tempo = 60;
  int instrument = 1;
  // Which letters' pitches were named with a flat.
  LetterMeanings letters;
};

// The title as every format shows it: printable ASCII and well-formed
// UTF-8 kept, and every other byte replaced by '_'. Each format then
// escapes what it reads as markup.
std::string shown_title(const std::string& title);

// The song's title: the one the options give, or the song file's name less
// its folder and its last extension; none for standard input (kStandardInput),
// which has no name.
std::string song_title(const ScoreOptions& options,
                       const std::string& song_path);

// `summary`: the tune's counts (tune_passes.h); `title`: the title when the
// options give none.
Score make_score(const ScoreOptions& options, const TuneMeaning& meaning,
                 const Tune& summary, const std::string& title);

}  // namespace songentry

#endif  // SONGENTRY_SCORE_H_
