#ifndef SONGENTRY_REPORT_H_
#define SONGENTRY_REPORT_H_

#include <string_view>

namespace songentry {

// Names the program in the messages of report_error; "songentry" unless
// set. `name` must outlive every later report.
void set_program_name(const char* name);

// The one place where a program tells of a failure: "songentry: message"
// (or the name set) on standard error.
void report_error(std::string_view message);

// Writes `text` (a usage or version text) to standard output. On failure
// reports it and returns false.
bool print_text(const char* text);

}  // namespace songentry

#endif  // SONGENTRY_REPORT_H_
