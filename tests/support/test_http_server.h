// A real HTTP (or HTTPS) server on 127.0.0.1 for tests: declare the plain endpoints as a table
// with Serve(), register handlers that need logic on Server(), then Start(). Every request is
// recorded before it is routed, so a test can check what was asked for.
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::test {

class TTestCertificate;

struct RecordedRequest {
  std::string method;
  std::string target;  // path with the query, as sent
  httplib::Headers headers;
  int client_port = -1;  // the client's end of the connection: one port, one connection
};

// An endpoint that answers every GET (and HEAD) with the same reply. pattern is a path, or a
// regular expression the whole path must match, as for Server().Get().
struct FixedReply {
  // Not explicit: a table row reads {pattern, status, content type, body, headers}.
  FixedReply(std::string pattern_in, int status_in = 200, std::string content_type_in = {},
             std::string body_in = {}, httplib::Headers headers_in = {})
      : pattern(std::move(pattern_in)),
        status(status_in),
        content_type(std::move(content_type_in)),
        body(std::move(body_in)),
        headers(std::move(headers_in)) {}

  std::string pattern;
  int status;
  std::string content_type;  // empty: no Content-Type, body sent as it is
  std::string body;
  httplib::Headers headers;  // e.g. {{"Location", "/elsewhere"}} for a redirect
};

class TestHttpServer {
 public:
  // Binds a free port on 127.0.0.1 (never any other address). With a certificate the server
  // speaks HTTPS with it; the certificate must outlive the server. backlog: how many
  // connections the listen queue holds before the server takes them (a short one stands for a
  // busy host; the system may round it up a little).
  explicit TestHttpServer(const TTestCertificate* certificate = nullptr, int backlog = 1024);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  httplib::Server& Server() { return *server_; }
  // Registers the table's endpoints, in order, after any registered before (the first match
  // answers).
  void Serve(const std::vector<FixedReply>& replies);
  // Starts serving on a thread of its own; returns once the server accepts connections.
  // thread_count sets how many requests are served at once.
  void Start(size_t thread_count = 8);
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with a certificate) followed by path_and_query.
  std::string Url(const std::string& path_and_query) const;

  std::vector<RecordedRequest> Requests() const;
  // Connections to this server that its end still holds open, as the system lists them
  // (including ones the client has closed and the server has not yet noticed).
  size_t OpenConnections() const;
  void ClearRequests();

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace quorvane::test
