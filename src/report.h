#ifndef SONGENTRY_REPORT_H_
#define SONGENTRY_REPORT_H_

#include <string_view>

namespace songentry {

// The one place where the program tells of a failure: "songentry: message"
// on standard error.
void report_error(std::string_view message);

}  // namespace songentry

#endif  // SONGENTRY_REPORT_H_
