// songlist's work: a song file listed on standard output.
#ifndef SONGENTRY_LISTING_H_
#define SONGENTRY_LISTING_H_

#include <string>

#include "base/exit_status.h"
#include "os/system.h"
#include "songfile/note.h"

namespace songentry {

enum class ListFormat {
  kLines,  // one line per note, as append_shown_note builds it
  kCount,  // only the number of notes
  kCsv,    // a "letter,delay" header, then one row per note
};

// Lists the song file `file`, called `name` in messages, on the standard
// output of `console`, in file order. The notes before any damage are
// listed, and then *err says where the file is damaged and how; see
// SongReader. A file that cannot be read lists what was read before, but
// no count.
ExitStatus list_song(InputFile& file, const std::string& name,
                     ListFormat format, Console& console, std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_LISTING_H_
