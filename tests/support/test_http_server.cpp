#include "support/test_http_server.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "support/test_certificate.h"

namespace quorvane::test {

namespace {

std::unique_ptr<httplib::Server> MakeServer(const TTestCertificate* certificate) {
  if (!certificate) return std::make_unique<httplib::Server>();
  auto server =
      std::make_unique<httplib::SSLServer>(certificate->Certificate(), certificate->Key());
  if (!server->is_valid()) throw std::runtime_error("test server: no TLS with this certificate");
  return server;
}

}  // namespace

TestHttpServer::TestHttpServer(const TTestCertificate* certificate, int backlog)
    : server_(MakeServer(certificate)), tls_(certificate != nullptr) {
  socket_t listening = INVALID_SOCKET;
  server_->set_socket_options([&listening](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: no free port on 127.0.0.1");
  // The library listens with a backlog of 5: a burst of connections (a batch starts one worker
  // per image at once) would overflow it and stall in SYN retries. Listening again sets it.
  if (listening != INVALID_SOCKET) ::listen(listening, backlog);
  server_->set_socket_options(httplib::default_socket_options);  // drops the capture of a local
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.target, request.headers, request.remote_port});
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

TestHttpServer::~TestHttpServer() { Stop(); }

void TestHttpServer::Serve(const std::vector<FixedReply>& replies) {
  for (const FixedReply& reply : replies) {
    server_->Get(reply.pattern, [reply](const httplib::Request&, httplib::Response& response) {
      response.status = reply.status;
      for (const auto& [name, value] : reply.headers) response.set_header(name, value);
      if (!reply.content_type.empty()) {
        response.set_content(reply.body, reply.content_type);
      } else {
        response.body = reply.body;
      }
    });
  }
}

void TestHttpServer::Start(size_t thread_count) {
  // Start returns once every worker of the pool runs, not only the listener: a test that then
  // takes every descriptor of the process must meet no thread still starting, whose first steps
  // under the sanitizers need descriptors of their own (UBSan checks the new thread's object
  // through a pipe and, finding none, reports a false "invalid vptr").
  struct TStarted {
    std::mutex mutex;
    std::condition_variable changed;
    size_t workers = 0;
  };
  const auto started = std::make_shared<TStarted>();
  server_->new_task_queue = [thread_count, started] {
    auto* pool = new httplib::ThreadPool(thread_count);
    for (size_t i = 0; i < thread_count; ++i) {
      pool->enqueue([started] {
        std::lock_guard lock(started->mutex);
        ++started->workers;
        started->changed.notify_all();
      });
    }
    return pool;
  };
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  std::unique_lock lock(started->mutex);
  if (!started->changed.wait_for(lock, std::chrono::seconds(5), [&] {
        return started->workers == thread_count && server_->is_running();
      })) {
    throw std::runtime_error("test server did not start");
  }
}

void TestHttpServer::Stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestHttpServer::Url(const std::string& path_and_query) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
         path_and_query;
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t TestHttpServer::OpenConnections() const {
  // Lines of "sl local_address rem_address st ...", addresses as hex IP:port, st in hex.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  size_t open = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port_) {
      continue;
    }
    // ESTABLISHED, or CLOSE_WAIT: the client has closed and the server not yet.
    if (state == "01" || state == "08") ++open;
  }
  return open;
}

void TestHttpServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace quorvane::test
