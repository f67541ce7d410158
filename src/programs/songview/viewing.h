// songview's work on one look at the song file: the tune as the page shows
// it (its title, its note count and length, songexport's ABC for the staff
// and songexport's SVG piano roll), and the recording the page plays.
#ifndef SONGENTRY_VIEWING_H_
#define SONGENTRY_VIEWING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "os/system.h"
#include "score/score_options.h"
#include "score/tune.h"

namespace songentry {

// The port songview listens on unless --port names another.
inline constexpr int kDefaultPort = 8437;

struct ViewOptions {
  // The song file; the one songentry writes unless a file is named.
  std::string song_path;
  int port = kDefaultPort;  // 0: any free port
  bool open = false;        // hand the address to xdg-open
  TuneMeaning meaning;
  ScoreOptions score;
  // Why the tune header cannot be read, or "".
  std::string header_error;
};

// What the page shows of the song file at one moment.
struct SongView {
  std::string title;
  uint64_t notes = 0;  // rests included
  double seconds = 0;  // the tune's length
  std::string abc;     // the score, as songexport -t abc writes it
  std::string svg;     // the piano roll, as songexport -t svg writes it
  // What songexport would tell of the tune (letters taken as rests...).
  std::vector<std::string> notices;
  // Why the page cannot show all of the file, or "" when it can: damage
  // ("byte offset N: ...", the notes before it shown), a refused note, or a
  // file that cannot be read (nothing shown).
  std::string problem;
  bool damaged = false;
};

// Reads the song file `file` (at options.song_path) into the view.
SongView view_song(InputFile& file, const ViewOptions& options);

// The view of a song file that could not be opened: `why` names it.
SongView unreadable_view(const ViewOptions& options, const std::string& why);

// "K notes, m:ss": the count and the length (the whole seconds, as the
// piano roll and songplay show it; h:mm:ss from an hour) that the page
// heads the score with; "1 note" for one.
std::string count_and_length(uint64_t notes, double seconds);

// The view as one JSON object, on one line (so that it is one Server-Sent
// Event's data):
//   {"title":S,"notes":N,"summary":"K notes, m:ss","abc":S,"svg":S,
//    "notices":[S...],"problem":S,"damaged":B}
std::string view_json(const SongView& view);

// Renders the tune of `file` as a WAV recording in songplay's voice and
// rate, as songexport -t wav writes it, into *wav. Returns false with *err
// set when the tune cannot be rendered (too long, refused, unreadable).
bool render_wav(InputFile& file, const ViewOptions& options, std::string* wav,
                std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_VIEWING_H_
