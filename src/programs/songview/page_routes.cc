#include "programs/songview/page_routes.h"

#include <array>

namespace songentry {
namespace {

struct Path {
  std::string_view path;
  Route route;
};

constexpr std::array<Path, 5> kPaths = {{
    {"/", Route::kPage},
    {"/abcjs-basic-min.js", Route::kScript},
    {"/view", Route::kView},
    {"/events", Route::kEvents},
    {"/tune.wav", Route::kWav},
}};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Routing refused(int status, std::string reason) {
  Routing routing;
  routing.status = status;
  routing.reason = std::move(reason);
  return routing;
}

}  // namespace

Routing route_request(std::string_view method,
                      std::span<const std::string> hosts, std::string_view path,
                      int port) {
  const std::string suffix = ":" + std::to_string(port);
  if (hosts.size() != 1 ||
      !(hosts[0] == "127.0.0.1" + suffix ||
        same_ignoring_case(hosts[0], "localhost" + suffix))) {
    return refused(421, "this server answers only 127.0.0.1" + suffix +
                            " and localhost" + suffix);
  }
  if (method != "GET" && method != "HEAD") {
    return refused(405, "only GET and HEAD are answered");
  }
  for (const Path& known : kPaths) {
    if (known.path == path) {
      Routing routing;
      routing.route = known.route;
      return routing;
    }
  }
  return refused(404, "no such page");
}

}  // namespace songentry
