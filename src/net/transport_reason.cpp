/*
 * Turns a libcurl error code and its error text into one line for the user. TransportReason takes
 * a fixed phrase from PlainWords, which picks it by code and looks into the text only where one
 * code covers different faults. It then appends the text in parentheses, cut down by
 * ShortLibraryText when it has the form of a TLS library's error. No state is kept between calls.
 */
#include "net/transport_reason.h"

#include <curl/curl.h>

namespace quorvane {
namespace {

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "OpenSSL/3.0.11: error:0A00010B:SSL routines::wrong version number" reads
// "OpenSSL: wrong version number": the library's name and what went wrong, without the codes.
std::string ShortLibraryText(std::string_view text) {
  const size_t slash = text.find('/');
  const size_t colon = text.find(": error:");
  if (slash == std::string_view::npos || colon == std::string_view::npos || slash > colon) {
    return std::string(text);
  }
  // A colon is certain to be found here, because ": error:" was. When it is the last character,
  // substr gives an empty view and does not throw.
  const size_t last = text.rfind(':');
  std::string_view words = text.substr(last + 1);
  while (!words.empty() && words.front() == ' ') words.remove_prefix(1);
  // With nothing after the last colon, the name alone would tell the reader nothing, so the whole
  // text stays.
  if (words.empty()) return std::string(text);
  return std::string(text.substr(0, slash)) + ": " + std::string(words);
}

constexpr std::string_view kNotHttp = "the server did not answer in HTTP";

// The views returned point at string literals, so they stay valid after text is gone.
std::string_view PlainWords(int code, std::string_view text) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // libcurl gives the same code to an answer without an HTTP status line (an SSH or mail
      // server's greeting), which it would read as HTTP/0.9.
      if (Holds(text, "HTTP/0.9")) return kNotHttp;
      return "not an address that can be fetched (only http and https)";
    case CURLE_URL_MALFORMAT:
      return "not a valid address";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "the proxy's name was not found";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the server's name was not found";
    case CURLE_COULDNT_CONNECT:
      return "could not connect to the server";
    case CURLE_WEIRD_SERVER_REPLY:
      return kNotHttp;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "the HTTP/2 connection failed";
    case CURLE_PARTIAL_FILE:
      return "the connection closed before the whole file arrived";
    case CURLE_WRITE_ERROR:
      return "the data could not be kept";
    case CURLE_OUT_OF_MEMORY:
      return "out of memory";
    case CURLE_OPERATION_TIMEDOUT:
      return "the server took too long";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without an answer";
    case CURLE_SEND_ERROR:
      return "the connection broke while sending";
    case CURLE_RECV_ERROR:
      return "the connection broke while receiving";
    case CURLE_SSL_CONNECT_ERROR:
      // A server that speaks plain text makes the TLS library read its bytes as a record header,
      // which ends in one of these texts. Other handshake failures get the general words.
      if (Holds(text, "wrong version number") || Holds(text, "packet length too long")) {
        return "not an HTTPS server on this port";
      }
      return "the secure connection could not be made";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "the server's certificate is not trusted";
    case CURLE_SSL_CACERT_BADFILE:
      return "the trusted certificates could not be read";
    case CURLE_BAD_CONTENT_ENCODING:
      return "the server's compressed data is damaged";
    // Code 0 (CURLE_OK) lands here too, so call this only for a transfer that failed.
    default:
      return "transfer failed";
  }
}

}  // namespace

std::string TransportReason(int code, std::string_view library_text) {
  std::string reason(PlainWords(code, library_text));
  if (!library_text.empty()) reason += " (" + ShortLibraryText(library_text) + ")";
  return reason;
}

}  // namespace quorvane
