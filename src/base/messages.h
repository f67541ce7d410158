#ifndef SONGENTRY_MESSAGES_H_
#define SONGENTRY_MESSAGES_H_

#include <string>
#include <string_view>

// What the programs write of their own, apart from the dialogue and the
// listings: failures on standard error, one place for all of them; and the
// usage and version texts on standard output.
namespace songentry {

// Names the program in the messages of report_error. Each program's main
// sets it first; until then a message has no name before it. `name` must
// outlive every later report.
void set_program_name(const char* name);

// The one place where a program tells of a failure: "NAME: message" (the
// name set) on standard error, one line. Bytes from outside the
// program (arguments, file names, input) are to be put in the message
// through escape_bytes; as a last guard, any byte of the message that is
// not printable ASCII is shown as \xHH, so that no message can hold a line
// end or drive the terminal.
void report_error(std::string_view message);

// Escapes `bytes` for a message: printable ASCII stays, a backslash and a
// double quote get a backslash, every other byte becomes \xHH.
std::string escape_bytes(std::string_view bytes);

// A path for a message: escaped, and '' when empty, which would otherwise
// vanish from the message.
std::string shown_path(std::string_view path);

// The song file operand that names standard input, as for cat.
inline constexpr char kStandardInput[] = "-";

// A song file operand for a message: "standard input" for kStandardInput,
// otherwise as shown_path shows it.
std::string shown_operand(std::string_view path);

// Writes `text` (a usage or version text) to standard output. On failure
// reports it and returns false.
bool print_text(const char* text);

}  // namespace songentry

#endif  // SONGENTRY_MESSAGES_H_
