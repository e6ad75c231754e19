// libcurl's global set-up and owning handles for its objects, so every path releases them.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace quorvane {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Sets up libcurl's global state on first use, once for the process; true when it is usable.
// Never cleaned up on purpose: download workers may still be inside libcurl when the program
// exits. Any thread.
inline bool CurlGlobalReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace quorvane
