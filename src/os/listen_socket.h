// The options of a listening socket, for the HTTP library that opens it.
#ifndef SONGENTRY_LISTEN_SOCKET_H_
#define SONGENTRY_LISTEN_SOCKET_H_

namespace songentry {

// SO_REUSEADDR, so that a server started again at once gets its port
// back, and nothing else: no SO_REUSEPORT, so that a second server on a
// port in use fails to listen rather than sharing the port unseen.
void set_listen_socket_options(int socket);

}  // namespace songentry

#endif  // SONGENTRY_LISTEN_SOCKET_H_
