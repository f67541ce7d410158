// What songexport's program tests share: the program and the independent
// readers they run, the song files they write into a test's folder, and the
// tunes every format is held to.
#ifndef SONGENTRY_TESTS_SONGEXPORT_FIXTURE_H_
#define SONGENTRY_TESTS_SONGEXPORT_FIXTURE_H_

#include <string>
#include <vector>

#include "score/tune.h"
#include "support/run_program.h"
#include "support/tune_fixture.h"

namespace songentry {

inline const std::string kSongexport = SONGEXPORT_BINARY;
inline const std::string kReaders = READERS_DIR;
inline const std::string kTunes = TUNES_DIR;
// Debian's Python modules (mido) are only visible to the system Python.
inline constexpr char kSystemPython[] = "/usr/bin/python3";

void write_song(const TempDir& dir, const Song& song,
                const std::string& name = "SONG1.DAT");

RunResult songexport(const TempDir& dir, std::vector<std::string> args);

const std::string& env_binary();

// Runs a tool by full path; its standard output, or ADD_FAILURE.
RunResult run_tool(const std::string& tool, std::vector<std::string> args,
                   const TempDir& dir);

bool system_python_has(const char* module);

std::vector<std::string> lines_of(const std::string& text);

std::vector<std::string> directory_entries(const std::string& path);

std::vector<std::string> only(const std::vector<std::string>& lines,
                              const std::string& kind);

// `args` and then `more`.
std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& more);

// The public-domain tune `name` of tests/data/tunes, as songlist lists it:
// "LETTER DELAY" a line.
Song fixture_song(const std::string& name);

// A tune with what each format must get right: rests inside and at the
// end, a length no note has (8.625), lengths off any grid (thirds), both
// cases of letters, a sharp by a map, a letter with no pitch.
extern const Song kTune;

TuneMeaning tune_meaning(int tempo = 60);

extern const Song kAudioTune;

}  // namespace songentry

#endif  // SONGENTRY_TESTS_SONGEXPORT_FIXTURE_H_
