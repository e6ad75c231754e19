// A socket bound on 127.0.0.1 that never listens: connections to its port are refused.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvane::test {

class TRefusingSocket {
 public:
  TRefusingSocket() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is left at 0, so bind picks a free one; getsockname must come after it to read that
    // port back into address.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // A constructor that throws gets no destructor call, so the descriptor is closed here.
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("no socket on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~TRefusingSocket() { close(fd_); }
  TRefusingSocket(const TRefusingSocket&) = delete;
  TRefusingSocket& operator=(const TRefusingSocket&) = delete;

  int Port() const { return port_; }

 private:
  // Stays open as long as the object lives, which keeps the port bound.
  int fd_;
  int port_ = 0;
};

}  // namespace quorvane::test
