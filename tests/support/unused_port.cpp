// The port of a socket bound to port 0, through BSD sockets or Winsock, which differ only in these names.
#include "tests/support/unused_port.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
using Socket = SOCKET;
using AddressLength = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
using AddressLength = socklen_t;
// Winsock closes a socket with closesocket; on POSIX the same name maps to close.
#define closesocket close
#endif

#include <stdexcept>

namespace testing_support {

int UnusedPort() {
#ifdef _WIN32
  // The lambda runs once per process, on the first call; its result is kept, so a failed start
  // throws on every call.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock does not start");
#endif
  const Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed address leaves port 0, which makes bind pick a free port; getsockname then reads
  // back which one.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  AddressLength length = sizeof address;
  const bool bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // The socket is closed before the port is returned, so nothing holds it and the caller can bind
  // it.
  closesocket(socket);
  if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
  // sin_port is in network byte order, hence ntohs.
  return ntohs(address.sin_port);
}

}  // namespace testing_support
