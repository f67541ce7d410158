#include "programs/songview/page_routes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace songentry {
namespace {

constexpr int kPort = 8437;

struct Case {
  const char* method;
  std::vector<std::string> hosts;
  const char* path;
  Route route;
  int status;
};

TEST(PageRoutes, AnswersItsOwnRoutesToItsOwnNamesOnly) {
  const Case cases[] = {
      {"GET", {"127.0.0.1:8437"}, "/", Route::kPage, 200},
      {"HEAD", {"127.0.0.1:8437"}, "/", Route::kPage, 200},
      {"GET", {"localhost:8437"}, "/abcjs-basic-min.js", Route::kScript, 200},
      {"GET", {"LocalHost:8437"}, "/view", Route::kView, 200},
      {"GET", {"127.0.0.1:8437"}, "/events", Route::kEvents, 200},
      {"GET", {"127.0.0.1:8437"}, "/tune.wav", Route::kWav, 200},
      // Another name, another port, no port, none or two: refused first,
      // whatever the method and the path.
      {"GET", {"evil.example:8437"}, "/", Route::kRefused, 421},
      {"GET", {"127.0.0.1:8438"}, "/", Route::kRefused, 421},
      {"GET", {"127.0.0.1"}, "/", Route::kRefused, 421},
      {"GET", {"localhost"}, "/", Route::kRefused, 421},
      {"GET", {"127.0.0.1:8437.evil.example"}, "/", Route::kRefused, 421},
      {"GET", {"[::1]:8437"}, "/", Route::kRefused, 421},
      {"GET", {}, "/", Route::kRefused, 421},
      {"GET", {"127.0.0.1:8437", "evil.example"}, "/", Route::kRefused, 421},
      {"POST", {"evil.example"}, "/x", Route::kRefused, 421},
      // Methods that are not GET or HEAD.
      {"POST", {"127.0.0.1:8437"}, "/", Route::kRefused, 405},
      {"PUT", {"127.0.0.1:8437"}, "/view", Route::kRefused, 405},
      {"DELETE", {"127.0.0.1:8437"}, "/", Route::kRefused, 405},
      {"OPTIONS", {"127.0.0.1:8437"}, "/", Route::kRefused, 405},
      {"get", {"127.0.0.1:8437"}, "/", Route::kRefused, 405},
      // Paths that are not routes: none reaches the disk.
      {"GET", {"127.0.0.1:8437"}, "/../etc/passwd", Route::kRefused, 404},
      {"GET", {"127.0.0.1:8437"}, "//", Route::kRefused, 404},
      {"GET", {"127.0.0.1:8437"}, "/SONG1.DAT", Route::kRefused, 404},
      {"GET", {"127.0.0.1:8437"}, "/view/", Route::kRefused, 404},
      {"GET", {"127.0.0.1:8437"}, "", Route::kRefused, 404},
      {"GET",
       {"127.0.0.1:8437"},
       "http://127.0.0.1:8437/",
       Route::kRefused,
       404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " Host " +
                 (c.hosts.empty() ? "(none)" : c.hosts[0]));
    const Routing routing = route_request(c.method, c.hosts, c.path, kPort);
    EXPECT_EQ(routing.route, c.route);
    EXPECT_EQ(routing.status, c.status);
    EXPECT_EQ(routing.reason.empty(), c.route != Route::kRefused);
  }
}

}  // namespace
}  // namespace songentry
