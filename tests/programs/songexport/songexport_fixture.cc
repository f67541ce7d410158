#include "programs/songexport/songexport_fixture.h"

#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace songentry {

void write_song(const TempDir& dir, const Song& song, const std::string& name) {
  write_file(dir.file(name), song_records(song));
}

RunResult songexport(const TempDir& dir, std::vector<std::string> args) {
  return run_in(dir, kSongexport, std::move(args));
}

const std::string& env_binary() {
  static const std::string env = find_in_path("env").value_or("/usr/bin/env");
  return env;
}

RunResult run_tool(const std::string& tool, std::vector<std::string> args,
                   const TempDir& dir) {
  return run_in(dir, tool, std::move(args));
}

bool system_python_has(const char* module) {
  if (::access(kSystemPython, X_OK) != 0) return false;
  TempDir dir;
  return run_tool(kSystemPython, {"-c", std::string("import ") + module}, dir)
             .exit_status == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> directory_entries(const std::string& path) {
  const std::set<std::string> names = names_in(path);
  return {names.begin(), names.end()};
}

std::vector<std::string> only(const std::vector<std::string>& lines,
                              const std::string& kind) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.rfind(kind + " ", 0) == 0) kept.push_back(line);
  }
  return kept;
}

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

Song fixture_song(const std::string& name) {
  Song song;
  std::istringstream lines(
      read_file(kTunes + "/" + name + ".txt").value_or(""));
  char letter = 0;
  float delay = 0;
  while (lines >> letter >> delay) song.emplace_back(letter, delay);
  EXPECT_FALSE(song.empty()) << name;
  return song;
}

const Song kTune = {{'C', 0.5F},     {'D', 0.25F},    {'z', 0.25F},
                    {'E', 1},        {'#', 0.5F},     {'a', 8.625F},
                    {'G', 1.0F / 3}, {'A', 1.0F / 3}, {'B', 1.0F / 3},
                    {'c', 0.75F},    {'e', 2},        {'z', 1}};

TuneMeaning tune_meaning(int tempo) {
  TuneMeaning meaning;
  meaning.letters.set('#', 66);  // F#4
  meaning.tempo = tempo;
  return meaning;
}

const Song kAudioTune = {{'C', 1},    {'z', 0.25F},  {'A', 0.75F},
                         {'a', 0.5F}, {'#', 0.625F}, {'z', 0.25F}};

}  // namespace songentry
