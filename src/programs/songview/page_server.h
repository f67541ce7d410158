// songview's HTTP server, through cpp-httplib: the routes of page_routes.h
// on 127.0.0.1 only, each open page kept up to date through Server-Sent
// Events from the view board.
#ifndef SONGENTRY_PAGE_SERVER_H_
#define SONGENTRY_PAGE_SERVER_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "programs/songview/live_view.h"

namespace songentry {

// The files the server sends, held in the program (page_files.h).
struct PageFiles {
  std::string_view page;    // text/html
  std::string_view script;  // abcjs
};

// Renders the recording now: false with *err set when it cannot.
using RenderWav = std::function<bool(std::string* wav, std::string* err)>;

class PageServer {
 public:
  PageServer(const ViewBoard& board, RenderWav wav, const PageFiles& files);
  ~PageServer();

  // Listens on 127.0.0.1:`port`, any free port for 0. Returns the port,
  // or -1 with *err set ("cannot listen on 127.0.0.1:N: reason").
  int listen(int port, std::string* err);
  // Answers requests until the program ends; false with *err set when the
  // server stops by itself.
  bool serve(std::string* err);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace songentry

#endif  // SONGENTRY_PAGE_SERVER_H_
