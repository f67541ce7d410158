#include "dialogue/terminal_keys.h"

#include <string>

#include <gtest/gtest.h>

#include "base/messages.h"

namespace songentry {
namespace {

TEST(TerminalKeys, DropsEscapeSequencesAndKeepsEveryOtherByte) {
  struct Case {
    std::string typed;
    std::string kept;
  } cases[] = {
      {"C 0.5 y\n", "C 0.5 y\n"},
      {"", ""},
      // Arrows and the keys near them, as CSI or SS3 sequences.
      {"\x1b[A\n", "\n"},
      {"\x1b[AC\n", "C\n"},
      {"C\x1b[D 1\x1b[C\n", "C 1\n"},
      {"\x1bOA\x1bOB\x1bOH\x1bOF", ""},
      // Function keys: SS3, parameters, modifiers, the Linux console's.
      {"\x1bOP\x1b[15~\x1b[1;5A\x1b[24;2~D\n", "D\n"},
      {"\x1b[[A\x1b[[E2\n", "2\n"},
      // Parameter bytes, then intermediate ones, then the final byte.
      {"\x1b[?25h\x1b[0 q1", "1"},
      {"\x1b[<0;12;5MC", "C"},
      // A lone ESC, or one before a byte that starts no sequence (Alt and
      // a key): the ESC alone goes.
      {"\x1b", ""},
      {"\x1b\n", "\n"},
      {"\x1b\x1b[A", ""},
      {"\x1bx 1\n", "x 1\n"},
      {"\x1b"
       "0.5",
       "0.5"},
      // Cut short by the end or by a byte that cannot continue it.
      {"\x1b[", ""},
      {"\x1b[1;", ""},
      {"\x1bO", ""},
      {"\x1b[12\nC", "\nC"},
      {"\x1b[1\x1b[BC", "C"},
      // Every other byte is kept, control bytes and 0x80 to 0xFF too.
      {std::string("\x01\x00\x7f\x9b\xff[A", 7),
       std::string("\x01\x00\x7f\x9b\xff[A", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(escape_bytes(c.typed));
    std::string bytes = c.typed;
    const size_t kept = drop_terminal_keys(bytes.data(), bytes.size());
    EXPECT_EQ(escape_bytes(bytes.substr(0, kept)), escape_bytes(c.kept));
  }
}

}  // namespace
}  // namespace songentry
