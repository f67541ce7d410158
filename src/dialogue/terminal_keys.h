// The keys that a terminal sends as more than one byte: arrows, function
// keys, Home, End and their kin. Each is an escape sequence, as ECMA-48
// defines them: ESC (0x1B), then CSI ('[') or SS3 ('O'), any parameter
// bytes (0x30 to 0x3F), any intermediate bytes (0x20 to 0x2F) and one
// final byte (0x40 to 0x7E). The up arrow is ESC [ A, F5 ESC [ 1 5 ~, F1
// ESC O P; the Linux console's F1 to F5 are ESC [ [ A to ESC [ [ E, whose
// second '[' is taken with the byte after it.
//
// Typed at a prompt, such a key is none of the letters, numbers and
// answers that the dialogue reads, and its bytes would be taken as some
// (ESC as a letter, "[A" as a delay). So at a terminal the dialogue drops
// them before it reads an item; piped input is bytes, every one of them a
// letter, and is never looked at here.
#ifndef SONGENTRY_TERMINAL_KEYS_H_
#define SONGENTRY_TERMINAL_KEYS_H_

#include <cstddef>

namespace songentry {

inline constexpr char kEscape = '\x1b';

// What the dialogue says, once, when it first drops such a key.
inline constexpr char kTerminalKeysIgnored[] =
    "keys other than letters and numbers (arrows, function keys) are "
    "ignored";

// Removes from the `size` bytes at `bytes` every escape sequence, and every
// other ESC (a lone ESC, or one before a byte that starts no sequence, as
// Alt and a key send it: the key stays). A sequence cut short, by the end
// of the bytes or a byte that cannot continue it, is removed as far as it
// goes. Moves the bytes kept to the front, in order, and returns how many
// they are.
size_t drop_terminal_keys(char* bytes, size_t size);

}  // namespace songentry

#endif  // SONGENTRY_TERMINAL_KEYS_H_
