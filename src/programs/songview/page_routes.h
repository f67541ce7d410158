// What songview answers, and to whom: the fixed routes of its page, and
// the rule for the requests it refuses. No part of a request's path ever
// reaches the file system: a path is one of the routes below, or refused.
//
//   GET /                    the page (HTML, its style and script inline)
//   GET /abcjs-basic-min.js  abcjs, which draws the staff
//   GET /view                the view now, as JSON (viewing.h)
//   GET /events              Server-Sent Events: each view as it changes
//   GET /tune.wav            the tune rendered in songplay's voice
//
// A request is answered only when its one Host header names this server
// as a browser does, "127.0.0.1:PORT" or "localhost:PORT": a page from
// elsewhere that points a name it controls at 127.0.0.1 (DNS rebinding)
// sends its own name, and is refused with 421 before anything else is
// looked at. Then a method other than GET or HEAD is refused with 405,
// and any other path with 404.
#ifndef SONGENTRY_PAGE_ROUTES_H_
#define SONGENTRY_PAGE_ROUTES_H_

#include <span>
#include <string>
#include <string_view>

namespace songentry {

enum class Route { kPage, kScript, kView, kEvents, kWav, kRefused };

struct Routing {
  Route route = Route::kRefused;
  int status = 200;    // for kRefused: 421, 405 or 404
  std::string reason;  // for kRefused: one line for the body
};

// `hosts`: the values of every Host header of the request.
Routing route_request(std::string_view method,
                      std::span<const std::string> hosts, std::string_view path,
                      int port);

}  // namespace songentry

#endif  // SONGENTRY_PAGE_ROUTES_H_
