// The transfer layer against real servers on 127.0.0.1, over HTTP and HTTPS.
#include "net/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/gate.h"
#include "support/gzip.h"
#include "support/refusing_socket.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// libcurl's codes for the failures these tests provoke.
constexpr int kUnsupportedScheme = 1;   // CURLE_UNSUPPORTED_PROTOCOL
constexpr int kCouldNotConnect = 7;     // CURLE_COULDNT_CONNECT
constexpr int kWriteRefused = 23;       // CURLE_WRITE_ERROR
constexpr int kAbortedByWatchdog = 42;  // CURLE_ABORTED_BY_CALLBACK
constexpr int kPeerNotVerified = 60;    // CURLE_PEER_FAILED_VERIFICATION

const std::string kBody(10000, 'b');

// The client's port of each request the server has seen, in order: one port, one connection.
std::vector<int> ClientPorts(const test::TestHttpServer& server) {
  std::vector<int> ports;
  for (const test::RecordedRequest& request : server.Requests()) {
    ports.push_back(request.client_port);
  }
  return ports;
}

size_t Distinct(std::vector<int> values) {
  return std::set<int>(values.begin(), values.end()).size();
}

// Waits until the server holds count connections open (at most 10 s); true when it came to it.
bool OpenConnectionsCome(const test::TestHttpServer& server, size_t count) {
  return test::WaitUntil([&] { return server.OpenConnections() == count; }, 10s);
}

// What a header came as in a recorded request; "(none)" when it was not sent.
std::string HeaderOf(const test::RecordedRequest& request, const std::string& name) {
  const auto found = request.headers.find(name);
  return found == request.headers.end() ? "(none)" : found->second;
}

void ServeTheCases(test::TestHttpServer& server, test::TGate& stall) {
  server.Serve({
      {"/ok", 200, "text/plain", kBody},
      {"/missing", 404, "text/plain", "not here"},
      {"/moved", 302, "", "", {{"Location", "/ok"}}},
      {"/to-file", 302, "", "", {{"Location", "file:///etc/hostname"}}},
  });
  auto& http = server.Server();
  // One byte every 200 ms until the test ends.
  http.Get("/drip", [&stall](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100000, "text/plain",
                                  [&stall](size_t, size_t, httplib::DataSink& sink) {
                                    return !stall.WaitOpen(200ms) && sink.write("d", 1);
                                  });
  });
  // The whole body, once the gate opens.
  http.Get("/held", [&stall](const httplib::Request&, httplib::Response& response) {
    stall.WaitOpen(20s);
    response.set_content(kBody, "text/plain");
  });
  // The headers, then nothing until the test ends.
  http.Get("/stall", [&stall](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100, "text/plain", [&stall](size_t, size_t, httplib::DataSink&) {
      stall.WaitOpen(20s);
      return false;
    });
  });
}

class TransferTest : public testing::Test {
 protected:
  void SetUp() override {
    ServeTheCases(server_, stall_);
    // The library closes a connection after five requests; a kept connection serves more.
    server_.Server().set_keep_alive_max_count(1000);
    server_.Start();
  }
  void TearDown() override {
    stall_.Open();
    server_.Stop();
  }

  // Collects the body and the size of every slice.
  struct TCollector {
    std::string body;
    std::vector<size_t> slices;
    TBodySink Sink() {
      TBodySink sink;
      sink.take = [this](std::string_view slice) {
        body.append(slice);
        slices.push_back(slice.size());
        return true;
      };
      return sink;
    }
  };

  static TTransferOptions Quick() {
    TTransferOptions options;
    options.agent = "transfer-test";
    options.connect_timeout = 2s;
    options.receive_timeout = 1s;
    return options;
  }

  test::TGate stall_;
  test::TestHttpServer server_;
};

TEST_F(TransferTest, TheResultTellsHowTheTransferWent) {
  const test::TRefusingSocket refusing;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x";
  struct Case {
    std::string address;
    int transport_error;
    long status;
    std::string final_address;
    bool answered;
    std::string body;
  };
  const Case cases[] = {
      {server_.Url("/ok"), 0, 200, server_.Url("/ok"), true, kBody},
      {server_.Url("/missing"), 0, 404, server_.Url("/missing"), true, "not here"},
      {server_.Url("/moved"), 0, 200, server_.Url("/ok"), true, kBody},
      {server_.Url("/to-file"), kUnsupportedScheme, 302, "file:///etc/hostname", false, ""},
      {refused, kCouldNotConnect, 0, refused, false, ""},
      {"ftp://127.0.0.1/x", kUnsupportedScheme, 0, "ftp://127.0.0.1/x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TCollector collector;
    const TTransferResult result = Transfer(c.address, Quick(), collector.Sink());
    EXPECT_TRUE(result.set_up);
    EXPECT_EQ(result.transport_error, c.transport_error);
    EXPECT_EQ(result.transport_message.empty(), c.transport_error == 0);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.final_address, c.final_address);
    EXPECT_EQ(result.answered, c.answered);
    EXPECT_EQ(result.Succeeded(), c.status == 200 && c.transport_error == 0);
    EXPECT_EQ(collector.body, c.body);
    EXPECT_EQ(result.bytes, c.body.size());
  }
}

// Also for an answer sent with Transfer-Encoding: gzip, which libcurl unpacks unasked and hands
// over in pieces larger than it reads.
TEST_F(TransferTest, SlicesNeverExceedTheReadSize) {
  const std::string unpacked(1 << 20, 'u');
  const auto packed = test::PackedChunks(unpacked);
  test::TestHttpServer server;
  server.Serve({{"/ok", 200, "text/plain", kBody}});
  server.Server().Get("/packed", [packed](const httplib::Request&, httplib::Response& response) {
    test::ServePacked(response, "text/plain", packed);
  });
  server.Start();
  TTransferOptions options = Quick();
  options.read_size = 1025;
  for (const auto& [target, body] : {std::pair{"/ok", &kBody}, std::pair{"/packed", &unpacked}}) {
    SCOPED_TRACE(target);
    TCollector collector;
    ASSERT_TRUE(Transfer(server.Url(target), options, collector.Sink()).Succeeded());
    EXPECT_EQ(collector.body, *body);
    ASSERT_GE(collector.slices.size(), body->size() / 1025);
    for (const size_t slice : collector.slices) EXPECT_LE(slice, 1025u);
  }
}

TEST_F(TransferTest, TheSinkMayRefuseTheBodyOrASlice) {
  TTransferOptions options = Quick();
  options.read_size = 1024;

  TBodySink refuse_errors;
  long seen_status = 0;
  std::int64_t seen_length = 0;
  refuse_errors.begin = [&](long status, std::int64_t length) {
    seen_status = status;
    seen_length = length;
    return status == 200;
  };
  const TTransferResult missing = Transfer(server_.Url("/missing"), options, refuse_errors);
  EXPECT_EQ(seen_status, 404);
  EXPECT_EQ(seen_length, 8);
  EXPECT_TRUE(missing.refused);
  EXPECT_EQ(missing.transport_error, kWriteRefused);
  EXPECT_EQ(missing.bytes, 0u);

  TBodySink second_slice;
  int slices = 0;
  second_slice.take = [&](std::string_view) { return ++slices < 2; };
  const TTransferResult ok = Transfer(server_.Url("/ok"), options, second_slice);
  EXPECT_EQ(slices, 2);
  EXPECT_TRUE(ok.refused);
  EXPECT_FALSE(ok.Complete());
  EXPECT_EQ(ok.status, 200);
}

TEST_F(TransferTest, WhatTheSinkThrowsComesOut) {
  TBodySink sink;
  sink.take = [](std::string_view) -> bool { throw std::length_error("too long"); };
  EXPECT_THROW(Transfer(server_.Url("/ok"), Quick(), sink), std::length_error);
}

TEST_F(TransferTest, SilenceEndsTheTransferAfterTheReceiveTimeOut) {
  for (const bool with_connect_timeout : {true, false}) {
    SCOPED_TRACE(with_connect_timeout ? "counted from the request" : "counted from the start");
    TTransferOptions options = Quick();
    if (!with_connect_timeout) options.connect_timeout = 0ms;
    const auto start = std::chrono::steady_clock::now();
    const TTransferResult result = Transfer(server_.Url("/stall"), options, {});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.timed_out);
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(result.transport_error, kAbortedByWatchdog);
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, 4s);
  }
}

// A server that sends a byte every 200 ms never trips the receive time-out.
TEST_F(TransferTest, TheSpeedFloorAndTheOverallLimitEndADrip) {
  const struct {
    const char* name;
    const char* path;
    std::uint64_t min_speed;
    std::chrono::milliseconds span, total;
    const char* reason;  // empty: the transfer completes
  } cases[] = {
      {"floor", "/drip", 2048, 1s, 0ms, "too slow: under 2 KB/s for 1 s"},
      {"floor in bytes", "/drip", 8, 2s, 0ms, "too slow: under 8 B/s for 2 s"},
      {"floor in bytes met", "/drip", 2, 1500ms, 3s, "took longer than 3 s"},
      {"overall", "/drip", 0, 0ms, 1500ms, "took longer than 1500 ms"},
      {"floor met", "/ok", 1024, 1s, 0ms, ""},
      {"within the overall limit", "/ok", 0, 0ms, 5s, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTransferOptions options = Quick();
    options.min_speed = c.min_speed;
    options.min_speed_span = c.span;
    options.total_timeout = c.total;
    const auto start = std::chrono::steady_clock::now();
    TCollector collector;
    const TTransferResult result = Transfer(server_.Url(c.path), options, collector.Sink());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.limit_reason, c.reason);
    EXPECT_FALSE(result.timed_out);
    if (*c.reason) {
      EXPECT_EQ(result.transport_error, kAbortedByWatchdog);
      EXPECT_GE(elapsed, std::max(c.span, c.total));
      EXPECT_LT(elapsed, std::max(c.span, c.total) + 3s);
    } else {
      EXPECT_TRUE(result.Succeeded());
      EXPECT_EQ(collector.body, kBody);
    }
  }
}

// With every descriptor taken, the transfer cannot open its socket: the failure says so and
// does not blame the server.
TEST_F(TransferTest, NoDescriptorLeftIsNotTheServersFault) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  const TTransferResult result = Transfer(server_.Url("/ok"), Quick(), {});
  for (const int fd : taken) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(result.Complete());
  EXPECT_TRUE(result.out_of_descriptors) << result.transport_message;
  EXPECT_EQ(result.transport_message, kOutOfDescriptors);
  // With descriptors back, the same transfer goes through.
  EXPECT_TRUE(Transfer(server_.Url("/ok"), Quick(), {}).Succeeded());
}

TEST_F(TransferTest, SendsTheAgentAndNoCacheHeadersOnlyWhenAsked) {
  for (const bool bypass : {true, false}) {
    server_.ClearRequests();
    TTransferOptions options = Quick();
    options.bypass_caches = bypass;
    ASSERT_TRUE(Transfer(server_.Url("/ok"), options, {}).Succeeded());
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.find("User-Agent")->second, "transfer-test");
    EXPECT_EQ(requests[0].headers.count("Cache-Control"), bypass ? 1u : 0u);
    EXPECT_EQ(requests[0].headers.count("Pragma"), bypass ? 1u : 0u);
  }
}

// A header value may come from a page or a user: a line holding a control character is never
// sent, so it adds no header and no second request (which a stock server would run); the clean
// lines beside it go out. The headers the server records show an injection: this server drops
// a second request that arrives in the same read as the first, where another server would run
// it.
TEST_F(TransferTest, AHeaderLineHoldingAControlCharacterIsNeverSent) {
  const std::string kReferer = "Referer: http://pages.example/a";
  const std::string bad_lines[] = {
      kReferer + "\r\nX-Injected: 1\r\n\r\nPOST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 0",
      kReferer + "\nX-Injected: 1",
      kReferer + "\rX-Injected: 1",
      kReferer + std::string(1, '\0') + "X-Injected: 1",
      kReferer + "\tX-Injected: 1",
      kReferer + "\x7fX-Injected: 1",
  };
  for (const std::string& line : bad_lines) {
    TTransferOptions options = Quick();
    options.headers = {line, "X-Clean: caf\xc3\xa9"};
    EXPECT_TRUE(Transfer(server_.Url("/ok"), options, {}).Succeeded());
  }
  TTransferOptions bad_agent = Quick();
  bad_agent.agent = "transfer-test\r\nX-Injected: 1";
  bad_agent.headers = {"X-Clean: caf\xc3\xa9"};
  EXPECT_TRUE(Transfer(server_.Url("/ok"), bad_agent, {}).Succeeded());
  TTransferOptions clean = Quick();
  clean.headers = {kReferer, "X-Clean: caf\xc3\xa9"};
  EXPECT_TRUE(Transfer(server_.Url("/ok"), clean, {}).Succeeded());

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), std::size(bad_lines) + 2);
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, "/ok");
    EXPECT_EQ(HeaderOf(requests[i], "X-Injected"), "(none)");
    EXPECT_EQ(HeaderOf(requests[i], "X-Clean"), "caf\xc3\xa9");
    const bool last = i + 1 == requests.size();
    EXPECT_EQ(HeaderOf(requests[i], "Referer"), last ? "http://pages.example/a" : "(none)");
    EXPECT_EQ(HeaderOf(requests[i], "User-Agent"),
              i == std::size(bad_lines) ? "(none)" : "transfer-test");
  }
}

// libcurl caps the headers of one answer, not the chunked trailers after its body: a server
// that sends trailer lines without end is stopped by the transfer's own caps, on the count of
// lines or on their bytes, each with its reason, and what the result keeps stays under them.
TEST_F(TransferTest, EndlessTrailersEndAtTheHeaderCaps) {
  test::TestHttpServer trailers;
  // The body "hello" in one chunk, the last chunk, then trailer lines of ?size= bytes of value
  // until the client lets go.
  trailers.Server().Get(
      "/trailers", [](const httplib::Request& request, httplib::Response& response) {
        const size_t size = std::stoul(request.get_param_value("size"));
        response.set_header("Transfer-Encoding", "chunked");
        response.set_content_provider(
            "text/plain", [size, line = 0](size_t offset, httplib::DataSink& sink) mutable {
              if (offset == 0) {
                const std::string_view body = "5\r\nhello\r\n0\r\n";
                return sink.write(body.data(), body.size());
              }
              const std::string trailer =
                  "X-Trailer-" + std::to_string(line++) + ": " + std::string(size, 't') + "\r\n";
              return sink.write(trailer.data(), trailer.size());
            });
      });
  trailers.Start();
  // libcurl refuses a trailer line over 4 KiB by itself, never a stream of shorter ones.
  const struct {
    size_t size;
    std::string reason;
  } cases[] = {
      {1, "the server sent more than " + std::to_string(kHeaderLinesAllowed) + " header lines"},
      {3000, "the server sent more than 512 KiB of header lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TCollector collector;
    const TTransferResult result = Transfer(
        trailers.Url("/trailers?size=" + std::to_string(c.size)), Quick(), collector.Sink());
    EXPECT_EQ(result.limit_reason, c.reason);
    EXPECT_FALSE(result.Complete());
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(collector.body, "hello");
    EXPECT_LE(result.answer_headers.size(), kHeaderLinesAllowed);
    size_t kept_bytes = 0;
    for (const std::string& header : result.answer_headers) kept_bytes += header.size();
    EXPECT_LE(kept_bytes, kHeaderBytesAllowed);
    // The trailers are kept up to the cap, beside the answer's own headers.
    ASSERT_FALSE(result.answer_headers.empty());
    EXPECT_EQ(result.answer_headers.back().rfind("X-Trailer-", 0), 0u);
  }
}

// Through a share, the next transfer to the host goes out on the connection the last one left
// open, and carries only what its own options say: agent, headers, Referer.
TEST_F(TransferTest, AShareKeepsTheConnectionAndNothingElseOfTheLastTransfer) {
  const auto share = TTransferShare::Create();
  TTransferOptions first = Quick();
  first.net.share = share;
  first.agent = "first-agent";
  first.headers = {"Referer: http://pages.example/1", "X-First-Only: yes"};
  TTransferOptions second = Quick();
  second.net.share = share;
  second.agent = "second-agent";
  second.bypass_caches = false;
  second.headers = {"Referer: http://pages.example/2"};
  TTransferOptions bare;  // no agent, no header, no time-out
  bare.net.share = share;
  bare.bypass_caches = false;

  for (const TTransferOptions* options : {&first, &second, &bare}) {
    TCollector collector;
    ASSERT_TRUE(Transfer(server_.Url("/ok"), *options, collector.Sink()).Succeeded());
    EXPECT_EQ(collector.body, kBody);
    EXPECT_EQ(share->IdleCount(), 1u);
  }
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Distinct(ClientPorts(server_)), 1u) << "one connection for the three";
  const struct {
    const char* agent;
    const char* referer;
    const char* first_only;
    const char* no_cache;
  } expected[] = {{"first-agent", "http://pages.example/1", "yes", "no-cache"},
                  {"second-agent", "http://pages.example/2", "(none)", "(none)"},
                  {"(none)", "(none)", "(none)", "(none)"}};
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(HeaderOf(requests[i], "User-Agent"), expected[i].agent) << i;
    EXPECT_EQ(HeaderOf(requests[i], "Referer"), expected[i].referer) << i;
    EXPECT_EQ(HeaderOf(requests[i], "X-First-Only"), expected[i].first_only) << i;
    EXPECT_EQ(HeaderOf(requests[i], "Cache-Control"), expected[i].no_cache) << i;
  }
}

// A handle whose sink threw is let go with its connection; a body refused midway leaves its
// connection unusable, and libcurl closes it. The transfer after either opens a new one.
TEST_F(TransferTest, AConnectionLeftInDoubtIsNotReused) {
  TTransferOptions options = Quick();
  options.read_size = 1024;
  options.net.share = TTransferShare::Create();
  ASSERT_TRUE(Transfer(server_.Url("/ok"), options, {}).Succeeded());
  TBodySink throwing;
  throwing.take = [](std::string_view) -> bool { throw std::length_error("too long"); };
  EXPECT_THROW(Transfer(server_.Url("/ok"), options, throwing), std::length_error);
  EXPECT_EQ(options.net.share->IdleCount(), 0u);
  TBodySink refusing;
  refusing.take = [](std::string_view) { return false; };
  EXPECT_TRUE(Transfer(server_.Url("/ok"), options, refusing).refused);
  ASSERT_TRUE(Transfer(server_.Url("/ok"), options, {}).Succeeded());
  const std::vector<int> ports = ClientPorts(server_);
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[1], ports[0]) << "the throwing sink's transfer reused the first connection";
  EXPECT_EQ(Distinct(ports), 3u) << "after the throw and after the refusal a new connection";
}

// A transfer that ends before any connection leaves a handle libcurl will not set up again
// (its read size is refused). None is kept, so the next transfer to the host fails for its own
// reason, not for a set-up it never had.
TEST_F(TransferTest, AHandleThatNeverHadAnAnswerIsNotKept) {
  TTransferOptions options = Quick();
  options.read_size = 64 * 1024;
  options.net.share = TTransferShare::Create();
  for (int i = 0; i < 2; ++i) {
    const TTransferResult result = Transfer("http://no-such-host.invalid/a.jpg", options, {});
    EXPECT_TRUE(result.set_up) << i;
    EXPECT_FALSE(result.Succeeded()) << i;
    EXPECT_FALSE(result.transport_message.empty()) << i;
  }
  EXPECT_EQ(options.net.share->IdleCount(), 0u);
}

// Eight transfers to one host at once: the handles of six are kept, each with its connection,
// and the two others closed; a lower limit closes more, CloseIdle the rest, and the server sees
// them go.
TEST_F(TransferTest, IdleConnectionsAreCappedPerHostAndClosedOnRequest) {
  TTransferOptions options = Quick();
  options.receive_timeout = 30s;
  options.net.share = TTransferShare::Create();
  constexpr size_t kAtOnce = 8;  // the server's workers: one for each
  static_assert(kAtOnce > kIdleTransfersPerHost);
  std::vector<std::future<bool>> transfers;
  for (size_t i = 0; i < kAtOnce; ++i) {
    transfers.push_back(std::async(std::launch::async, [&] {
      return Transfer(server_.Url("/held"), options, {}).Succeeded();
    }));
  }
  test::WaitUntil([&] { return server_.Requests().size() >= kAtOnce; }, 10s);
  ASSERT_EQ(server_.Requests().size(), kAtOnce);
  stall_.Open();
  for (auto& transfer : transfers) EXPECT_TRUE(transfer.get());
  EXPECT_EQ(Distinct(ClientPorts(server_)), kAtOnce);
  EXPECT_EQ(options.net.share->IdleCount(), kIdleTransfersPerHost);
  EXPECT_TRUE(OpenConnectionsCome(server_, kIdleTransfersPerHost)) << server_.OpenConnections();
  // Fewer descriptors to spare: the oldest go at once.
  options.net.share->SetIdleLimit(2);
  EXPECT_EQ(options.net.share->IdleCount(), 2u);
  EXPECT_TRUE(OpenConnectionsCome(server_, 2)) << server_.OpenConnections();

  options.net.share->CloseIdle();
  EXPECT_EQ(options.net.share->IdleCount(), 0u);
  EXPECT_TRUE(OpenConnectionsCome(server_, 0)) << server_.OpenConnections();
  ASSERT_TRUE(Transfer(server_.Url("/ok"), options, {}).Succeeded());
  EXPECT_EQ(Distinct(ClientPorts(server_)), kAtOnce + 1) << "a new connection after CloseIdle";
}

// HTTPS against a certificate made for this run: trusted only through the options, and TLS
// sessions resumed only through a share.
class TransferHttpsTest : public testing::Test {
 protected:
  void SetUp() override {
    certificate_.WritePem(ca_file_);
    ServeTheCases(server_, stall_);
    // The library closes a connection after five requests; a kept connection serves more.
    server_.Server().set_keep_alive_max_count(1000);
    server_.Start();
  }
  void TearDown() override {
    stall_.Open();
    server_.Stop();
  }

  TTransferOptions Trusting() const {
    TTransferOptions options;
    options.agent = "transfer-test";
    options.net.ca_file = ca_file_;
    return options;
  }

  // Full handshakes the server skipped because the client offered a session it knew.
  long ResumedSessions() {
    auto& tls = static_cast<httplib::SSLServer&>(server_.Server());
    return SSL_CTX_sess_hits(tls.ssl_context());
  }

  test::TTempDir dir_;
  const std::string ca_file_ = dir_.File("ca.pem");
  test::TTestCertificate certificate_;
  test::TGate stall_;
  test::TestHttpServer server_{&certificate_};
};

TEST_F(TransferHttpsTest, TheCertificateIsCheckedAgainstTheTrustedFile) {
  std::string body;
  TBodySink sink;
  sink.take = [&](std::string_view slice) {
    body.append(slice);
    return true;
  };
  const TTransferResult trusted = Transfer(server_.Url("/ok"), Trusting(), sink);
  EXPECT_TRUE(trusted.Succeeded()) << trusted.transport_message;
  EXPECT_EQ(body, kBody);

  // The system's store does not know this certificate.
  body.clear();
  TTransferOptions system_store = Trusting();
  system_store.net.ca_file.clear();
  const TTransferResult untrusted = Transfer(server_.Url("/ok"), system_store, sink);
  EXPECT_EQ(untrusted.transport_error, kPeerNotVerified);
  EXPECT_EQ(body, "");
}

TEST_F(TransferHttpsTest, AShareResumesTlsSessionsAcrossTransfers) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Transfer(server_.Url("/ok"), Trusting(), {}).Succeeded());
  EXPECT_EQ(ResumedSessions(), 0);

  // Through a share the connection would be kept: CloseIdle makes each transfer connect anew,
  // and each new connection after the first resumes the session.
  TTransferOptions shared = Trusting();
  shared.net.share = TTransferShare::Create();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Transfer(server_.Url("/ok"), shared, {}).Succeeded());
    shared.net.share->CloseIdle();
  }
  EXPECT_EQ(ResumedSessions(), 2);
}

// A kept connection needs no handshake at all: three transfers, one handshake.
TEST_F(TransferHttpsTest, AKeptConnectionNeedsNoNewHandshake) {
  TTransferOptions shared = Trusting();
  shared.net.share = TTransferShare::Create();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Transfer(server_.Url("/ok"), shared, {}).Succeeded());
  auto& tls = static_cast<httplib::SSLServer&>(server_.Server());
  EXPECT_EQ(SSL_CTX_sess_accept(tls.ssl_context()), 1);
  EXPECT_EQ(Distinct(ClientPorts(server_)), 1u);
}

// Threads take and hand back idle connections and resume sessions at once; half of them close
// the idle connections after each transfer, so new connections keep being made.
TEST_F(TransferHttpsTest, OneShareServesManyThreadsAtOnce) {
  TTransferOptions shared = Trusting();
  shared.net.share = TTransferShare::Create();
  std::vector<std::future<int>> threads;
  for (int t = 0; t < 12; ++t) {
    threads.push_back(std::async(std::launch::async, [&, t] {
      int succeeded = 0;
      for (int i = 0; i < 4; ++i) {
        succeeded += Transfer(server_.Url("/ok"), shared, {}).Succeeded();
        if (t % 2 == 1) shared.net.share->CloseIdle();
      }
      return succeeded;
    }));
  }
  for (auto& thread : threads) EXPECT_EQ(thread.get(), 4);
  EXPECT_GT(ResumedSessions(), 0);
  EXPECT_LE(shared.net.share->IdleCount(), kIdleTransfersPerHost);
}

}  // namespace
}  // namespace quorvane
