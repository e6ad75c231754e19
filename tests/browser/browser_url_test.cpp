/*
 * Checks how the browser services are asked for an address and how the reply is judged. One group
 * of tests hands FindSearchURL a callback in place of the browsers, so the order of asking and the
 * verdict show without any profile on disk. The other builds a Firefox profile in a temporary
 * home, holds its lock and goes through the real back ends by way of a TBrowserEnvironment. In
 * both, an empty address with rejected false means that nobody answered, and with rejected true
 * that a reply came but was no image search.
 */
#include "browser/browser_url.h"

#include <gtest/gtest.h>

#include <map>

#include "browser/browser_homes.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::MakeFirefoxProfile;
using test::SessionJson;
using test::TTempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// Carries the two markers google and tbm=isch in lower case; the rows below that lose one or
// change its case expect a rejection.
constexpr char kSearch[] = "https://www.google.com/search?q=cats&tbm=isch";

struct FindCase {
  const char* name;
  std::map<std::string, std::string> replies;  // by service; the others answer nothing
  const char* address;
  bool rejected;
  std::vector<std::string> asked;
};

TEST(FindSearchURLTest, AsksInOrderTakesTheFirstReplyAndTestsIt) {
  const std::vector<std::string> all(kBrowserServices.begin(), kBrowserServices.end());
  const std::vector<FindCase> cases = {
      {"nobody answers", {}, "", false, all},
      {"firefox shows a search", {{"firefox", kSearch}}, kSearch, false, {"firefox"}},
      {"the first that answers shows an ordinary page; a later one is never asked",
       {{"Opera", "http://example.com/"}, {"Safari", kSearch}},
       "",
       true,
       {"firefox", "iexplore", "Opera"}},
      {"chromium comes last", {{"chromium", kSearch}}, kSearch, false, all},
      {"Google with a capital G",
       {{"firefox", "https://www.Google.com/search?tbm=isch"}},
       "",
       true,
       {"firefox"}},
      {"TBM in capitals",
       {{"firefox", "https://www.google.com/search?TBM=ISCH"}},
       "",
       true,
       {"firefox"}},
      {"only google", {{"firefox", "https://www.google.com/search?q=x"}}, "", true, {"firefox"}},
      {"only tbm=isch", {{"firefox", "https://bing.example/?tbm=isch"}}, "", true, {"firefox"}},
      {"markers anywhere, more than an address: taken whole",
       {{"Netscape", "\"http://x/\",\"google tbm=isch\",\"\""}},
       "\"http://x/\",\"google tbm=isch\",\"\"",
       false,
       {"firefox", "iexplore", "Opera", "Netscape"}},
      {"blanks kept",
       {{"firefox", std::string(" ") + kSearch + " "}},
       " https://www.google.com/search?q=cats&tbm=isch ",
       false,
       {"firefox"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // Notes each service before answering, so asked shows both the order and the point where the
    // search stopped. An empty string stands for no answer.
    const TSearchURLResult result = FindSearchURL([&](std::string_view service) {
      asked.emplace_back(service);
      const auto reply = c.replies.find(std::string(service));
      return reply == c.replies.end() ? std::string() : reply->second;
    });
    EXPECT_EQ(result.address, c.address) << c.name;
    EXPECT_EQ(result.rejected, c.rejected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// The callback gives the same reply whatever service is asked, so the first one decides. Compare
// the rows in pairs: Bing's /images/search is taken, its plain /search is not.
TEST(FindSearchURLTest, TheImageSearchesOfTheSearchRunAreTaken) {
  const struct {
    const char* reply;
    bool taken;
  } cases[] = {
      {"https://www.bing.com/images/search?q=cats&form=HDRSC2", true},
      {"https://images.search.yahoo.com/search/images?p=cats", true},
      {"https://yandex.ru/images/search?text=birds", true},
      {"https://duckduckgo.com/?q=cats&iar=images&iax=images&ia=images", true},
      {"https://www.google.com/search?q=cats&udm=2", true},
      {"https://www.Google.com/search?q=cats&udm=2", false},
      {"https://www.bing.com/search?q=cats", false},
      {"https://duckduckgo.com/?q=cats", false},
  };
  for (const auto& c : cases) {
    const TSearchURLResult result = FindSearchURL([&](std::string_view) { return c.reply; });
    EXPECT_EQ(result.address, c.taken ? c.reply : "") << c.reply;
    EXPECT_EQ(result.rejected, !c.taken) << c.reply;
  }
}

// The first test draws its full list from the table itself, so a swap of avant and Mosaic would
// pass there; spelling the names out here catches it.
TEST(FindSearchURLTest, ServiceTableOrder) {
  EXPECT_EQ(std::vector<std::string_view>(kBrowserServices.begin(), kBrowserServices.end()),
            (std::vector<std::string_view>{"firefox", "iexplore", "Opera", "Netscape", "Netscp6",
                                           "avant", "Mosaic", "Mozilla", "Safari", "chromium"}));
}

// Through the real back ends: a running Firefox in a temporary home.
class BrowserHomeTest : public testing::Test {
 protected:
  // The address goes into the JSON as it is, so a caller can pass a JSON escape for a zero byte.
  // The lock comes last: MakeFirefoxProfile dates .parentlock 60 seconds back and the session 30,
  // and opening the existing file to lock it leaves that date alone.
  void RunFirefoxShowing(const std::string& escaped_json_address) {
    const fs::path root = home.Path() / ".config" / "mozilla" / "firefox";
    WriteFile(root / "profiles.ini", "[Profile0]\nName=p\nIsRelative=1\nPath=p.default\n");
    MakeFirefoxProfile(root / "p.default", SessionJson({{{escaped_json_address}, 1}}, 1));
    running = std::make_unique<test::THeldLock>(root / "p.default" / ".parentlock");
  }
  TBrowserEnvironment Environment() const { return {home.Path().string(), ""}; }

  TTempDir home;
  // Declared after home, so the lock is released before the folder goes.
  std::unique_ptr<test::THeldLock> running;
};

TEST_F(BrowserHomeTest, OtherServiceNamesAnswerNothing) {
  RunFirefoxShowing(kSearch);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Shows first that the page can be found, so the empty replies below come from the service asked
  // and not from a badly built home.
  EXPECT_EQ(GetBrowserURL("firefox", Environment(), deadline), kSearch);
  for (const auto service : kBrowserServices) {
    if (service == "firefox") continue;
    EXPECT_EQ(GetBrowserURL(service, Environment(), deadline), "") << service;
  }
  EXPECT_EQ(GetBrowserURL("Firefox", Environment(), deadline), "") << "names are exact";
}

TEST_F(BrowserHomeTest, ReplyEndsAtItsFirstZeroByte) {
  // Cut at the zero byte, this address keeps google but loses tbm=isch, hence the rejection; the
  // second one has both markers before the cut.
  RunFirefoxShowing("https://www.google.com/search?q=cats\\u0000&tbm=isch");
  EXPECT_EQ(FindSearchURL(Environment()).address, "");
  EXPECT_TRUE(FindSearchURL(Environment()).rejected) << "the markers after the zero byte count not";

  running.reset();
  fs::remove_all(home.Path() / ".config");
  RunFirefoxShowing("https://www.google.com/search?tbm=isch&q=cats\\u0000junk");
  EXPECT_EQ(FindSearchURL(Environment()).address, "https://www.google.com/search?tbm=isch&q=cats");
}

TEST_F(BrowserHomeTest, NoBrowserRunningFindsNothingWithoutRejecting) {
  const TSearchURLResult result = FindSearchURL(Environment());
  EXPECT_EQ(result.address, "");
  EXPECT_FALSE(result.rejected);
}

}  // namespace
}  // namespace quorvane
