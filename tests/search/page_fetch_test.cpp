#include "search/page_fetch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/banner_server.h"
#include "support/gzip.h"
#include "support/refusing_socket.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;

// A body whose every byte tells where it stands, so a lost stretch shows exactly.
std::string NumberedBody(size_t size) {
  std::string body;
  for (size_t i = 0; body.size() < size; ++i) body += std::to_string(i) + ",";
  body.resize(size);
  return body;
}

// Server handlers run on the server's threads, which may still be at work when a test's body
// has returned: each handler owns the bytes it serves, and only the fixture (whose server stops
// in TearDown) is reached through `this`.
std::shared_ptr<const std::string> Shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

class PageFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Serve({
        {"/page", 200, "text/html", "<html>result page</html>"},
        {"/missing", 404, "text/html", "<a href=/go?imgurl=x.jpg&amp;imgrefurl=y>"},
        {"/moved", 302, "", "", {{"Location", "/page"}}},
    });
  }

  void TearDown() override {
    release_.store(true);  // lets stalled handlers finish so the server can stop
    server_.Stop();
  }

  // Holds the calling server thread until the test ends (at most 20 s).
  void StallUntilReleased() {
    test::WaitUntil([this] { return release_.load(); }, 20s);
  }

  static TPageFetchOptions QuickTimeOuts() {
    TPageFetchOptions options;
    options.connect_timeout = 2s;
    options.receive_timeout = 1s;
    return options;
  }

  TestHttpServer server_;
  std::atomic<bool> release_{false};
};

TEST_F(PageFetchTest, ReturnsTheBodyAndSendsItsOwnAgentWithoutCaching) {
  server_.Start();
  EXPECT_EQ(FetchPageText(server_.Url("/page")), "<html>result page</html>");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/page");
  const auto header = [&](const char* name) {
    const auto it = requests[0].headers.find(name);
    return it == requests[0].headers.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(header("User-Agent"), kPageFetchAgent);
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(header("Pragma"), "no-cache");
  EXPECT_EQ(header("Accept-Encoding"), "<none>");
}

TEST_F(PageFetchTest, ReadsAnErrorPageLikeAnyOtherAndFollowsRedirects) {
  server_.Start();
  EXPECT_EQ(FetchPageText(server_.Url("/missing")), "<a href=/go?imgurl=x.jpg&amp;imgrefurl=y>");
  EXPECT_EQ(FetchPageText(server_.Url("/moved")), "<html>result page</html>");
}

TEST_F(PageFetchTest, TellsTheFinalAnswersStatusAndAddress) {
  server_.Start();
  const TFetchedPage missing = FetchPage(server_.Url("/missing"));
  EXPECT_EQ(missing.transfer.status, 404);
  EXPECT_EQ(missing.transfer.final_address, server_.Url("/missing"));
  EXPECT_EQ(missing.text, "<a href=/go?imgurl=x.jpg&amp;imgrefurl=y>");

  const TFetchedPage moved = FetchPage(server_.Url("/moved"));
  EXPECT_EQ(moved.transfer.status, 200);
  EXPECT_EQ(moved.transfer.final_address, server_.Url("/page"));
  EXPECT_EQ(moved.text, "<html>result page</html>");
}

TEST_F(PageFetchTest, ReadsLargePagesWhole) {
  const auto body = Shared(NumberedBody(1 << 20));
  server_.Serve({{"/large", 200, "text/html", *body}});
  server_.Server().Get("/chunked", [body](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/html", [body](size_t offset, httplib::DataSink& sink) {
          const size_t piece = std::min<size_t>(7000, body->size() - offset);
          sink.write(body->data() + offset, piece);
          if (offset + piece == body->size()) sink.done();
          return true;
        });
  });
  server_.Start();
  EXPECT_EQ(FetchPageText(server_.Url("/large")), *body);
  EXPECT_EQ(FetchPageText(server_.Url("/chunked")), *body);
}

// The body goes out after a pause in pieces of exactly one read, so each piece is one read.
TEST_F(PageFetchTest, AZeroByteDropsTheRestOfItsReadOnly) {
  std::string text = NumberedBody(3 * kPageReadSize);
  const size_t zero_at = kPageReadSize + 100;
  text[zero_at] = '\0';
  const auto body = Shared(text);
  server_.Server().Get("/zero", [body](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        body->size(), "text/html", [body](size_t offset, size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(offset == 0 ? 100ms : 20ms);
          sink.write(body->data() + offset, std::min(kPageReadSize, body->size() - offset));
          return true;
        });
  });
  server_.Start();
  const std::string expected = text.substr(0, zero_at) + text.substr(2 * kPageReadSize);
  EXPECT_EQ(FetchPageText(server_.Url("/zero")), expected);
}

TEST_F(PageFetchTest, ATransferBrokenPartWayKeepsWhatArrived) {
  const auto body = Shared(NumberedBody(3000));
  server_.Server().Get("/broken", [body](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(10000, "text/html",
                                  [body](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;  // drops the connection
                                    sink.write(body->data(), body->size());
                                    return true;
                                  });
  });
  server_.Start();
  EXPECT_EQ(FetchPageText(server_.Url("/broken")), *body);
}

TEST_F(PageFetchTest, AServerFallingSilentPartWayEndsThePageAfterTheReceiveTimeOut) {
  server_.Server().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(10000, "text/html",
                                  [this](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0) {
                                      sink.write("<p>first part", 13);
                                      return true;
                                    }
                                    StallUntilReleased();
                                    return false;
                                  });
  });
  server_.Start();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(FetchPageText(server_.Url("/stall"), QuickTimeOuts()), "<p>first part");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 1s);
  EXPECT_LT(elapsed, 5s);
}

// A server that sends a byte every 200 ms never falls silent: the speed floor and the overall
// limit end the page all the same, each with its own reason, keeping what arrived.
TEST_F(PageFetchTest, ADrippingServerIsEndedByTheSpeedFloorOrTheOverallLimit) {
  server_.Server().Get("/drip", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(10000, "text/html",
                                  [this](size_t, size_t, httplib::DataSink& sink) {
                                    for (int i = 0; i < 20 && !release_.load(); ++i) {
                                      std::this_thread::sleep_for(10ms);
                                    }
                                    return !release_.load() && sink.write("x", 1);
                                  });
  });
  server_.Start();
  const struct {
    const char* name;
    std::uint64_t min_speed;
    std::chrono::milliseconds span, total;
    const char* reason;
  } cases[] = {
      {"speed floor", 1024, 2s, 0ms, "too slow: under 1 KB/s for 2 s"},
      {"overall limit", 0, 0ms, 2500ms, "took longer than 2500 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPageFetchOptions options = QuickTimeOuts();
    options.min_speed = c.min_speed;
    options.min_speed_span = c.span;
    options.total_timeout = c.total;
    const auto started = std::chrono::steady_clock::now();
    const TFetchedPage page = FetchPage(server_.Url("/drip"), options);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(page.transfer.limit_reason, c.reason);
    EXPECT_FALSE(page.text.empty());
    EXPECT_EQ(page.text.find_first_not_of('x'), std::string::npos);
    EXPECT_GE(elapsed, 2s);
    EXPECT_LT(elapsed, 6s);
  }
}

TEST_F(PageFetchTest, AServerThatNeverAnswersCannotBeOpened) {
  server_.Server().Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
    StallUntilReleased();
    response.set_content("too late", "text/plain");
  });
  server_.Start();
  const std::string address = server_.Url("/silent");
  const auto started = std::chrono::steady_clock::now();
  try {
    FetchPageText(address, QuickTimeOuts());
    ADD_FAILURE() << "no error";
  } catch (const EPageFetchError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open URL " + address + ": no data for 1 s");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// The message names the address and then why, in the user's words with libcurl's own text after:
// a server that greets in SSH (and closes, or falls silent) did not answer in HTTP, which is
// not the same as an address of another scheme.
TEST_F(PageFetchTest, AddressesThatCannotBeOpenedRaiseTheirMessage) {
  const test::TRefusingSocket refusing;
  const int refusing_port = refusing.Port();
  const test::TBannerServer ssh_closing("SSH-2.0-OpenSSH_9.2\r\n",
                                        test::TBannerServer::TAfter::kClose);
  const test::TBannerServer ssh_silent("SSH-2.0-OpenSSH_9.2\r\n",
                                       test::TBannerServer::TAfter::kSilence);
  const struct {
    std::string address;
    const char* reason;  // the start of the words after "Cannot open URL <address>: "
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusing_port) + "/page",
       "could not connect to the server ("},
      {ssh_closing.Url("/page"), "the server did not answer in HTTP ("},
      {ssh_silent.Url("/page"), "the server did not answer in HTTP ("},
      {"not an address", "not a valid address ("},
      {"ftp://127.0.0.1:" + std::to_string(refusing_port) + "/x",
       "not an address that can be fetched (only http and https) ("},
      {"file:///etc/hostname", "not an address that can be fetched (only http and https) ("},
      {"", "not a valid address ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    try {
      FetchPageText(c.address, QuickTimeOuts());
      ADD_FAILURE() << "no error";
    } catch (const EPageFetchError& error) {
      const std::string message = error.what();
      const std::string start = "Cannot open URL " + c.address + ": " + c.reason;
      EXPECT_EQ(message.rfind(start, 0), 0u) << message;
    }
  }
}

// A page longer than the largest page ends there, keeping exactly its first max_size bytes, with
// its reason: an endless page, and a small answer that libcurl unpacks unasked
// (Transfer-Encoding: gzip) to many times its size. A page of exactly max_size bytes is whole.
TEST_F(PageFetchTest, APageLargerThanTheLargestPageEndsThere) {
  constexpr std::uint64_t kMax = 1 << 20;
  const auto exact = Shared(std::string(kMax, 'e'));
  server_.Serve({{"/exact", 200, "text/html", *exact}});
  // 64 KiB pieces of an announced terabyte, until the client lets go.
  server_.Server().Get("/endless", [](const httplib::Request&, httplib::Response& response) {
    const std::string piece(64 * 1024, 'x');
    response.set_content_provider(std::size_t{1} << 40, "text/html",
                                  [piece](size_t, size_t, httplib::DataSink& sink) {
                                    return sink.write(piece.data(), piece.size());
                                  });
  });
  // 16 MiB of text packed into a few KiB.
  const auto packed = test::PackedChunks(std::string(16 << 20, 'g'));
  server_.Server().Get("/packed", [packed](const httplib::Request&, httplib::Response& response) {
    test::ServePacked(response, "text/html", packed);
  });
  server_.Start();
  ASSERT_LT(packed->size(), kMax / 16);
  const struct {
    const char* target;
    char fill;
    const char* reason;
  } cases[] = {
      {"/endless", 'x', "the page is larger than 1 MiB"},
      {"/packed", 'g', "the page is larger than 1 MiB"},
      {"/exact", 'e', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TPageFetchOptions options = QuickTimeOuts();
    options.max_size = kMax;
    const TFetchedPage page = FetchPage(server_.Url(c.target), options);
    EXPECT_EQ(page.text, std::string(kMax, c.fill));
    EXPECT_EQ(page.transfer.limit_reason, c.reason);
    EXPECT_EQ(page.transfer.Complete(), std::string(c.reason).empty());
    // No more than one read past the largest page was ever received.
    EXPECT_LE(page.transfer.bytes, kMax + kPageReadSize);
  }
}

// Restores one environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(PageFetchTest, GoesThroughTheProxyOfTheEnvironment) {
  TestHttpServer proxy;
  proxy.Serve({{R"(.*)", 200, "text/html", "from the proxy"}});
  proxy.Start();
  const std::string proxy_url = proxy.Url("");
  ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  // The host name is never looked up: only the proxy on 127.0.0.1 is asked.
  EXPECT_EQ(FetchPageText("http://results.quorvane.test/images?start=20", QuickTimeOuts()),
            "from the proxy");
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "http://results.quorvane.test/images?start=20");
}

}  // namespace
}  // namespace quorvane
