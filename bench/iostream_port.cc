// The note entry dialogue written the plain iostream way, as the reference
// peer of songentry in run_bench.py. It is deliberately not tuned: standard
// input stays synchronised with stdio and tied to standard output, so every
// extraction flushes the prompt before it, as a straightforward program
// does.
//
// It writes the same song file: each note as its letter byte and the delay's
// binary32 bits, least significant byte first, with every 0x0A byte stored
// as 0x0D 0x0A. POSIX streams have no text mode, so the port translates the
// line ends itself.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

struct Note {
  char letter;
  float delay;

  void getnote() {
    std::cout << "\nEnter letter: ";
    std::cin >> letter;
    std::cout << "\nEnter delay: ";
    std::cin >> delay;
  }
};

void put_byte(std::ofstream& file, char byte) {
  if (byte == '\n') file.put('\r');
  file.put(byte);
}

void write_note(std::ofstream& file, const Note& note) {
  std::uint32_t bits;
  std::memcpy(&bits, &note.delay, sizeof bits);
  put_byte(file, note.letter);
  for (int shift = 0; shift < 32; shift += 8) {
    put_byte(file, static_cast<char>((bits >> shift) & 0xFF));
  }
}

}  // namespace

int main() {
  std::ofstream file("SONG1.DAT", std::ios::app | std::ios::binary);
  if (!file) {
    std::cerr << "iostream_port: cannot open SONG1.DAT\n";
    return 3;
  }
  Note note;
  char ch = 0;
  do {
    note.getnote();
    // A note that could not be read is not stored, and the run ends: without
    // this, input ending after a 'y' would repeat the last note for ever.
    if (!std::cin) break;
    write_note(file, note);
    std::cout << "\nEnter another note (y/n)? ";
    std::cin >> ch;
  } while (std::cin && ch == 'y');
  file.close();
  if (!file) {
    std::cerr << "iostream_port: cannot write SONG1.DAT\n";
    return 3;
  }
  return 0;
}
