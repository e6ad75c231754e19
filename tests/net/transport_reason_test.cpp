// The reasons of failed transfers as users read them, from real transfers to local sockets and
// from libcurl's texts as they come.
#include "net/transport_reason.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/transfer.h"
#include "support/banner_server.h"
#include "support/refusing_socket.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

TEST(TransportReasonTest, PlainWordsFirstThenTheLibrarysText) {
  const struct {
    int code;
    const char* text;
    const char* reason;
  } cases[] = {
      {CURLE_SSL_CONNECT_ERROR, "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number",
       "not an HTTPS server on this port (OpenSSL: wrong version number)"},
      {CURLE_SSL_CONNECT_ERROR, "OpenSSL SSL_connect: Connection reset by peer",
       "the secure connection could not be made (OpenSSL SSL_connect: Connection reset by peer)"},
      {CURLE_URL_MALFORMAT, "URL using bad/illegal format or missing URL",
       "not a valid address (URL using bad/illegal format or missing URL)"},
      {CURLE_PARTIAL_FILE, "transfer closed with 500 bytes remaining to read",
       "the connection closed before the whole file arrived (transfer closed with 500 bytes "
       "remaining to read)"},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: nowhere.invalid",
       "the server's name was not found (Could not resolve host: nowhere.invalid)"},
      // A text that only looks like a TLS library's stays whole.
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer",
       "the connection broke while receiving (Recv failure: Connection reset by peer)"},
      {CURLE_FTP_WEIRD_PASV_REPLY, "odd", "transfer failed (odd)"},
      // One code, two faults: an answer without an HTTP status line, and a scheme not fetched.
      {CURLE_UNSUPPORTED_PROTOCOL, "Received HTTP/0.9 when not allowed",
       "the server did not answer in HTTP (Received HTTP/0.9 when not allowed)"},
      {CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"ftp\" not supported or disabled in libcurl",
       "not an address that can be fetched (only http and https) (Protocol \"ftp\" not "
       "supported or disabled in libcurl)"},
      {CURLE_WEIRD_SERVER_REPLY, "Unsupported HTTP version in response",
       "the server did not answer in HTTP (Unsupported HTTP version in response)"},
      {CURLE_OUT_OF_MEMORY, "", "out of memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(TransportReason(c.code, c.text), c.reason) << c.text;
}

// Real transfers to local sockets: an HTTPS address at a plain HTTP server, a port that refuses
// connections, an http address at a server that greets in SSH (closing the connection or
// falling silent after its banner), and a scheme that is not fetched.
TEST(TransportReasonTest, OfRealTransfers) {
  ASSERT_TRUE(CurlGlobalReady());
  test::TestHttpServer server;
  server.Serve({{"/a.jpg", 200, "image/jpeg", "x"}});
  server.Start();
  const test::TRefusingSocket refusing;
  const test::TBannerServer ssh_closing("SSH-2.0-OpenSSH_9.2\r\n",
                                        test::TBannerServer::TAfter::kClose);
  const test::TBannerServer ssh_silent("SSH-2.0-OpenSSH_9.2\r\n",
                                       test::TBannerServer::TAfter::kSilence);
  const struct {
    std::string address;
    const char* starts;
  } cases[] = {
      {"https://127.0.0.1:" + std::to_string(server.Port()) + "/a.jpg",
       "not an HTTPS server on this port ("},
      {"http://127.0.0.1:" + std::to_string(refusing.Port()) + "/a.jpg",
       "could not connect to the server ("},
      {ssh_closing.Url("/a.jpg"), "the server did not answer in HTTP ("},
      {ssh_silent.Url("/a.jpg"), "the server did not answer in HTTP ("},
      {"ftp://127.0.0.1:" + std::to_string(refusing.Port()) + "/a.jpg",
       "not an address that can be fetched (only http and https) ("},
  };
  // Should libcurl wait on the silent server, the time-out ends the transfer with other words.
  TTransferOptions options;
  options.receive_timeout = std::chrono::seconds(10);
  for (const auto& c : cases) {
    const TTransferResult result = Transfer(c.address, options, TBodySink{});
    ASSERT_NE(result.transport_error, 0) << c.address;
    const std::string reason = TransportReason(result.transport_error, result.transport_message);
    EXPECT_EQ(reason.rfind(c.starts, 0), 0u) << reason;
    EXPECT_EQ(reason.back(), ')') << reason;
  }
}

}  // namespace
}  // namespace quorvane
