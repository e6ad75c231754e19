// Owning handles for libcurl's objects, so every path releases them. Internal to the transfer
// layer.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace quorvane {

struct TCurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct TCurlShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

using CurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, TCurlSlistDeleter>;
using CurlShare = std::unique_ptr<CURLSH, TCurlShareDeleter>;

}  // namespace quorvane
