// Why a transfer failed, in words a user reads: the plain reason first, then libcurl's own text
// in parentheses for whoever needs the detail.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The reason for libcurl's error code with its error text, for example
// "not an HTTPS server on this port (OpenSSL: wrong version number)" or
// "could not connect to the server (Failed to connect to 127.0.0.1 port 9: Connection refused)".
// A TLS library's text is cut to its name and its last words. A code without plain words of its
// own gives "transfer failed" and the text. Never throws but std::bad_alloc; any thread.
std::string TransportReason(int code, std::string_view library_text);

}  // namespace quorvane
