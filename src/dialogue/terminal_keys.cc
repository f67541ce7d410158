#include "dialogue/terminal_keys.h"

#include <cstring>

namespace songentry {
namespace {

bool in_range(char c, unsigned char first, unsigned char last) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= first && byte <= last;
}

// The end of the key that starts with the ESC at `at`: past its sequence,
// or past the ESC alone.
size_t key_end(const char* bytes, size_t size, size_t at) {
  size_t i = at + 1;
  if (i == size || (bytes[i] != '[' && bytes[i] != 'O')) return i;
  const bool csi = bytes[i] == '[';
  ++i;
  // The Linux console's F1 to F5: ESC [ [ and a letter.
  if (csi && i + 1 < size && bytes[i] == '[' &&
      in_range(bytes[i + 1], 0x40, 0x7E)) {
    return i + 2;
  }
  while (i < size && in_range(bytes[i], 0x30, 0x3F)) ++i;
  while (i < size && in_range(bytes[i], 0x20, 0x2F)) ++i;
  if (i < size && in_range(bytes[i], 0x40, 0x7E)) ++i;
  return i;
}

}  // namespace

size_t drop_terminal_keys(char* bytes, size_t size) {
  const void* first = std::memchr(bytes, kEscape, size);
  if (first == nullptr) return size;
  size_t kept = static_cast<size_t>(static_cast<const char*>(first) - bytes);
  size_t at = kept;
  while (at < size) {
    if (bytes[at] == kEscape) {
      at = key_end(bytes, size, at);
    } else {
      bytes[kept++] = bytes[at++];
    }
  }
  return kept;
}

}  // namespace songentry
