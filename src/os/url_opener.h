// Handing an address to the desktop's opener, xdg-open(1), as a person
// would click it: the program is started with the address as its one
// argument (an argument vector, no shell between), its standard input
// from /dev/null and its standard output on our standard error, so that
// nothing it prints mixes with what we print on standard output.
#ifndef SONGENTRY_URL_OPENER_H_
#define SONGENTRY_URL_OPENER_H_

#include <functional>
#include <string>

namespace songentry {

inline constexpr char kUrlOpener[] = "xdg-open";

// Starts `opener` (found on PATH) with `url`, without waiting for it. When
// it cannot be started, returns false with *err set ("cannot start
// xdg-open: reason"); when it ends with a failure later, `told` is given
// a line saying so, from another thread.
bool open_url(const std::string& opener, const std::string& url,
              const std::function<void(const std::string&)>& told,
              std::string* err);

}  // namespace songentry

#endif  // SONGENTRY_URL_OPENER_H_
