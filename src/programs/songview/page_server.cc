#include "programs/songview/page_server.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "os/fd_io.h"
#include "os/listen_socket.h"
#include "programs/songview/page_routes.h"

namespace songentry {
namespace {

// How long an event stream may stay silent: a comment line then keeps it
// open, and finds out a page that has gone, whose server thread is then
// free again (a page reloaded leaves its old stream behind).
constexpr std::chrono::milliseconds kQuietEvents(5000);
// Requests served at once; each open page holds one for its events.
constexpr size_t kServerThreads = 32;

void answer_events(const ViewBoard& board, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  uint64_t seen = 0;
  res.set_chunked_content_provider(
      "text/event-stream",
      [&board, seen](size_t, httplib::DataSink& sink) mutable {
        const auto [number, json] = board.wait_after(seen, kQuietEvents);
        const std::string event = number == seen ? std::string(": quiet\n\n")
                                                 : "data: " + json + "\n\n";
        seen = number;
        return sink.is_writable() && sink.write(event.data(), event.size());
      });
}

}  // namespace

struct PageServer::Impl {
  const ViewBoard& board;
  RenderWav wav;
  PageFiles files;
  httplib::Server server;
  int port = 0;
};

PageServer::PageServer(const ViewBoard& board, RenderWav wav,
                       const PageFiles& files)
    : impl_(new Impl{board, std::move(wav), files, {}, 0}) {
  httplib::Server& server = impl_->server;
  Impl* impl = impl_.get();
  server.new_task_queue = [] {
    return new httplib::ThreadPool(kServerThreads);
  };
  server.set_socket_options(set_listen_socket_options);
  server.set_pre_routing_handler([impl](const httplib::Request& req,
                                        httplib::Response& res) {
    std::vector<std::string> hosts;
    const size_t count = req.get_header_value_count("Host");
    for (size_t i = 0; i < count; ++i) {
      hosts.push_back(req.get_header_value("Host", i));
    }
    const Routing routing =
        route_request(req.method, hosts, req.path, impl->port);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    switch (routing.route) {
      case Route::kRefused:
        res.status = routing.status;
        if (routing.status == 405) res.set_header("Allow", "GET, HEAD");
        res.set_content(routing.reason + "\n", "text/plain; charset=utf-8");
        break;
      case Route::kPage:
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                       "script-src 'self' 'unsafe-inline'; img-src 'self' "
                       "data:; media-src 'self'");
        res.set_content(std::string(impl->files.page),
                        "text/html; charset=utf-8");
        break;
      case Route::kScript:
        res.set_content(std::string(impl->files.script),
                        "text/javascript; charset=utf-8");
        break;
      case Route::kView:
        res.set_header("Cache-Control", "no-store");
        // The first view may still be being read.
        res.set_content(impl->board.wait_after(0, kQuietEvents).second,
                        "application/json");
        break;
      case Route::kEvents:
        answer_events(impl->board, res);
        break;
      case Route::kWav: {
        std::string recording;
        std::string err;
        res.set_header("Cache-Control", "no-store");
        if (impl->wav(&recording, &err)) {
          res.set_content(recording, "audio/wav");
        } else {
          res.status = 409;
          res.set_content(err + "\n", "text/plain; charset=utf-8");
        }
        break;
      }
    }
    return httplib::Server::HandlerResponse::Handled;
  });
}

PageServer::~PageServer() = default;

int PageServer::listen(int port, std::string* err) {
  errno = 0;
  const bool bound =
      port == 0
          ? (impl_->port = impl_->server.bind_to_any_port("127.0.0.1")) > 0
          : impl_->server.bind_to_port("127.0.0.1", port);
  if (!bound) {
    const int error = errno;
    *err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
           (error != 0 ? reason_of(error) : std::string("refused"));
    return -1;
  }
  if (port != 0) impl_->port = port;
  return impl_->port;
}

bool PageServer::serve(std::string* err) {
  if (impl_->server.listen_after_bind()) return true;
  *err = "the server stopped on 127.0.0.1:" + std::to_string(impl_->port);
  return false;
}

}  // namespace songentry
