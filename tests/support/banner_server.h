// A server on 127.0.0.1 that speaks no HTTP: it greets every connection with a banner of its own
// (an SSH server's "SSH-2.0-OpenSSH_9.2\r\n"), then closes it, or holds it open and silent until
// the server goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::test {

class TBannerServer {
 public:
  enum class TAfter { kClose, kSilence };

  TBannerServer(std::string banner, TAfter after)
      : banner_(std::move(banner)), after_(after), fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(fd_, 16) != 0) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("no listening socket on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  // Stops accepting (a shut listener wakes the waiting accept) and closes what it holds.
  ~TBannerServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
    for (const int held : held_) close(held);
  }
  TBannerServer(const TBannerServer&) = delete;
  TBannerServer& operator=(const TBannerServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Connections greeted so far.
  size_t Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  void Serve() {
    for (;;) {
      const int connection = accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      // Counted before the greeting, so a client that has read it finds its connection counted.
      std::lock_guard lock(mutex_);
      ++connections_;
      (void)!write(connection, banner_.data(), banner_.size());
      if (after_ == TAfter::kClose) {
        close(connection);
      } else {
        held_.push_back(connection);
      }
    }
  }

  const std::string banner_;
  const TAfter after_;
  const int fd_;
  int port_ = 0;
  mutable std::mutex mutex_;
  size_t connections_ = 0;
  std::vector<int> held_;  // written by the serving thread only until it has been joined
  std::thread thread_;
};

}  // namespace quorvane::test
