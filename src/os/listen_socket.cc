#include "os/listen_socket.h"

#include <sys/socket.h>

namespace songentry {

void set_listen_socket_options(int socket) {
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace songentry
