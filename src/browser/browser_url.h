// "Get URL": the page a running browser shows, asked of one back end per browser name in a fixed
// order, and the test that it is an image search result page. Blocking file reads only, bounded
// by a deadline; no browser is ever started. Never throws; any thread.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "browser/browser_files.h"

namespace quorvane {

// The browsers asked, in this order. The names after "firefox" up to "Safari" have no browser
// on Linux and answer nothing; "chromium" (Chromium and Google Chrome) comes after them.
inline constexpr std::array<std::string_view, 10> kBrowserServices = {
    "firefox", "iexplore", "Opera",   "Netscape", "Netscp6",
    "avant",   "Mosaic",   "Mozilla", "Safari",   "chromium"};

// The longest the lookup may take, all back ends together.
inline constexpr std::chrono::seconds kBrowserLookupLimit{10};

// What the browser named service shows, up to its first zero byte; the empty text when it is not
// running, shows nothing readable, or the deadline has passed.
std::string GetBrowserURL(std::string_view service, const TBrowserEnvironment& environment,
                          BrowserDeadline deadline);

struct TSearchURLResult {
  std::string address;    // the accepted address, or the empty text
  bool rejected = false;  // a browser answered with a page that is no image search
};

using BrowserQuery = std::function<std::string(std::string_view service)>;

// Asks the browsers in the order of kBrowserServices and takes the first reply that is not
// empty; the browsers after it are not asked. The reply is accepted whole, untouched, when it
// contains "google" and "tbm=isch" (both case-sensitive), or is the address of an image search
// the search run knows (RecogniseEngine: Bing, Yahoo, Yandex, DuckDuckGo, and Google's with
// "udm=2" on a host written "google"); otherwise the result is rejected.
TSearchURLResult FindSearchURL(const BrowserQuery& ask);

// The same with the real back ends, within kBrowserLookupLimit from now.
TSearchURLResult FindSearchURL(const TBrowserEnvironment& environment);

}  // namespace quorvane
