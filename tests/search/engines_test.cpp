// The engine table: which address is which engine, the page addresses, and the results of the
// engines' recorded answers read as the run reads them.
#include "search/engines.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/settings_location.h"
#include "search/engine_fixtures.h"
#include "search/engine_tag_reader.h"
#include "search/link_scan.h"
#include "search/yandex_state.h"
#include "support/small_stack.h"

namespace quorvane {
namespace {

using test::AnswerResults;
using test::EngineFixture;

TEST(EnginesTest, AnAddressIsRecognisedByItsPathAndQuery) {
  using K = TEngineKind;
  const struct {
    const char* address;
    K kind;
    // Differs from kind in the three Google search rows alone: there the engine falls back to
    // result links. For the other rows the switch must change nothing.
    K without_basic_page;  // with Google's basic page turned off
  } cases[] = {
      {"https://www.bing.com/images/search?q=cats&form=HDRSC2", K::kBing, K::kBing},
      {"http://127.0.0.1:8080/images/async?q=cats&first=1&count=35", K::kBing, K::kBing},
      {"http://127.0.0.1:8080/images/search?text=birds&p=2", K::kYandex, K::kYandex},
      {"https://yandex.ru/images/search?text=birds", K::kYandex, K::kYandex},
      {"https://images.search.yahoo.com/search/images?p=cats", K::kYahoo, K::kYahoo},
      {"http://localhost/search/images?p=cats&o=js&b=61", K::kYahoo, K::kYahoo},
      {"https://images.search.yahoo.com/search/images;_ylt=AwrE1x;_ylu=Y29sbwM-?p=cats&fr=sfp",
       K::kYahoo, K::kYahoo},
      {"https://images.search.yahoo.com/search/images;_ylt=AwrE1x", K::kAnyPage, K::kAnyPage},
      {"https://duckduckgo.com/?q=cats&iar=images&iax=images&ia=images", K::kDuckDuckGo,
       K::kDuckDuckGo},
      {"http://127.0.0.1/?q=cats&ia=images", K::kDuckDuckGo, K::kDuckDuckGo},
      {"https://www.ecosia.org/images?q=oak", K::kEcosia, K::kEcosia},
      {"https://ECOSIA.ORG/images?q=oak&p=2", K::kEcosia, K::kEcosia},
      {"https://www.ecosia.org/search?q=oak", K::kResultLinks, K::kResultLinks},
      {"https://www.ecosia.org.example/images?q=oak", K::kResultLinks, K::kResultLinks},
      {"https://notecosia.org/images?q=oak", K::kResultLinks, K::kResultLinks},
      // Google's own hosts are read through the basic page, on any country's domain.
      {"https://www.google.com/search?q=cats&tbm=isch", K::kGoogleBasic, K::kResultLinks},
      {"https://www.google.co.uk/search?q=cats&udm=2", K::kGoogleBasic, K::kResultLinks},
      {"https://images.google.de/search?tbm=isch&q=x", K::kGoogleBasic, K::kResultLinks},
      // The addresses result links were written for stay theirs, on any other host.
      {"http://127.0.0.1/images?q=cat&tbm=isch", K::kResultLinks, K::kResultLinks},
      {"https://notgoogle.com/search?q=cats&tbm=isch", K::kResultLinks, K::kResultLinks},
      {"https://www.google.com.evil.example/search?q=c&tbm=isch", K::kResultLinks, K::kResultLinks},
      {"http://127.0.0.1/images/search?q=cats&start=0", K::kResultLinks, K::kResultLinks},
      {"http://127.0.0.1/images/search?q=cats&udm=2", K::kResultLinks, K::kResultLinks},
      // Near misses: none of the engines' shapes, searches stepped by "start" all the same.
      {"http://127.0.0.1/images/search?query=cats&start=20", K::kResultLinks, K::kResultLinks},
      {"http://127.0.0.1/images/searching?q=cats", K::kResultLinks, K::kResultLinks},
      {"http://127.0.0.1/search/images?q=cats", K::kResultLinks, K::kResultLinks},
      {"http://127.0.0.1/?q=cats&iar=videos", K::kResultLinks, K::kResultLinks},
      {"http://127.0.0.1/images?q=cat", K::kResultLinks, K::kResultLinks},
      {"http://127.0.0.1/odd?start=0", K::kResultLinks, K::kResultLinks},
      // Any other page.
      {"http://127.0.0.1/images/search?query=cats", K::kAnyPage, K::kAnyPage},
      {"https://forum.example/viewtopic.php?t=42", K::kAnyPage, K::kAnyPage},
      {"https://gallery.example/albums/cats/", K::kAnyPage, K::kAnyPage},
      {"https://www.google.com/maps?ll=1,2", K::kAnyPage, K::kAnyPage},
      {"https://news.example/2026/12/story.html?query=x&starts=1", K::kAnyPage, K::kAnyPage},
  };
  for (const auto& c : cases) {
    // Without a second argument the basic page is on, which is what the kind column expects.
    EXPECT_EQ(RecogniseEngine(c.address).kind, c.kind) << c.address;
    EXPECT_EQ(RecogniseEngine(c.address, false).kind, c.without_basic_page) << c.address;
  }
}

TEST(EnginesTest, FivePageAddressesOfEachEngine) {
  // Builds the addresses for page indexes 0 to 4. Indexes count from zero, but the offsets in the
  // addresses start where the engine starts, so index 0 gives first=1 for Bing and p=0 for Yandex.
  const auto pages = [](TEngineKind kind, const std::string& address) {
    std::vector<std::string> addresses;
    for (int index = 0; index < 5; ++index) {
      addresses.push_back(EnginePageAddress(EngineOf(kind), address, index));
    }
    return addresses;
  };
  // Bing's offset is one-based and steps by 35 where the address names no count: 1, 1 + 35 = 36, 1
  // + 70 = 71. In the second address first=151 and count=150 are its own, so the pages go on from
  // there with 151, 301, 451, and the fragment stays at the end.
  EXPECT_EQ(pages(TEngineKind::kBing, "https://www.bing.com/images/search?q=cats&form=HDRSC2"),
            (std::vector<std::string>{
                "https://www.bing.com/images/search?q=cats&form=HDRSC2&first=1",
                "https://www.bing.com/images/search?q=cats&form=HDRSC2&first=36",
                "https://www.bing.com/images/search?q=cats&form=HDRSC2&first=71",
                "https://www.bing.com/images/search?q=cats&form=HDRSC2&first=106",
                "https://www.bing.com/images/search?q=cats&form=HDRSC2&first=141"}));
  // The address's own offset and count lead.
  EXPECT_EQ(pages(TEngineKind::kBing, "http://h/images/async?q=cats&first=151&count=150#x"),
            (std::vector<std::string>{"http://h/images/async?q=cats&first=151&count=150#x",
                                      "http://h/images/async?q=cats&first=301&count=150#x",
                                      "http://h/images/async?q=cats&first=451&count=150#x",
                                      "http://h/images/async?q=cats&first=601&count=150#x",
                                      "http://h/images/async?q=cats&first=751&count=150#x"}));
  // Yahoo's offset b is one-based too and steps by 60: 1, 61, 121, 181, 241.
  EXPECT_EQ(
      pages(TEngineKind::kYahoo, "https://images.search.yahoo.com/search/images?p=cats"),
      (std::vector<std::string>{"https://images.search.yahoo.com/search/images?p=cats&b=1",
                                "https://images.search.yahoo.com/search/images?p=cats&b=61",
                                "https://images.search.yahoo.com/search/images?p=cats&b=121",
                                "https://images.search.yahoo.com/search/images?p=cats&b=181",
                                "https://images.search.yahoo.com/search/images?p=cats&b=241"}));
  // Yandex counts pages, not results. The address already has a p, whose value x is no number, so
  // counting starts at 0; the new value takes the old one's place before text instead of being
  // added at the end.
  EXPECT_EQ(pages(TEngineKind::kYandex, "https://yandex.ru/images/search?p=x&text=birds"),
            (std::vector<std::string>{"https://yandex.ru/images/search?p=0&text=birds",
                                      "https://yandex.ru/images/search?p=1&text=birds",
                                      "https://yandex.ru/images/search?p=2&text=birds",
                                      "https://yandex.ru/images/search?p=3&text=birds",
                                      "https://yandex.ru/images/search?p=4&text=birds"}));
  // DuckDuckGo's page addresses need the token besides the address, hence the separate function.
  // The query is carried over as it is encoded, iar is dropped, and s steps by 100 while p stays
  // 1.
  std::vector<std::string> duck;
  for (int index = 0; index < 5; ++index) {
    duck.push_back(
        DuckDuckGoPageAddress("https://duckduckgo.com/?q=red+cats&iar=images", "4-12", index));
  }
  EXPECT_EQ(duck, (std::vector<std::string>{
                      "https://duckduckgo.com/i.js?o=json&q=red+cats&l=wt-wt&vqd=4-12&p=1&s=0",
                      "https://duckduckgo.com/i.js?o=json&q=red+cats&l=wt-wt&vqd=4-12&p=1&s=100",
                      "https://duckduckgo.com/i.js?o=json&q=red+cats&l=wt-wt&vqd=4-12&p=1&s=200",
                      "https://duckduckgo.com/i.js?o=json&q=red+cats&l=wt-wt&vqd=4-12&p=1&s=300",
                      "https://duckduckgo.com/i.js?o=json&q=red+cats&l=wt-wt&vqd=4-12&p=1&s=400"}));
  // The referer is the site's root, without the search words of the address. Bing gets no extra
  // header.
  EXPECT_EQ(EngineHeaders(EngineOf(TEngineKind::kDuckDuckGo), "https://duckduckgo.com/?q=c"),
            std::vector<std::string>{"Referer: https://duckduckgo.com/"});
  EXPECT_TRUE(EngineHeaders(EngineOf(TEngineKind::kBing), "https://www.bing.com/").empty());
}

TEST(EnginesTest, GoogleSearchesGoToTheBasicPageWithAFeaturePhonesAgent) {
  // The rewrite keeps the host and the paging keys, and changes the path to /wml/search. In the
  // second row udm=2 becomes tbm=isch in its place and lr is dropped; in the third, cr and an
  // empty lr go as well. A fragment is cut off, and an address with neither path nor query still
  // gets the new path.
  const struct {
    const char* address;
    const char* basic;
  } cases[] = {
      {"https://www.google.com/search?q=cats&tbm=isch&start=20&ndsp=20",
       "https://www.google.com/wml/search?q=cats&tbm=isch&start=20&ndsp=20"},
      {"https://www.google.de/search?q=cats&udm=2&lr=lang_de&start=0",
       "https://www.google.de/wml/search?q=cats&tbm=isch&start=0"},
      {"https://www.google.de/search?cr=countryDE&q=cats&tbm=isch&lr=&start=10",
       "https://www.google.de/wml/search?q=cats&tbm=isch&start=10"},
      {"https://www.google.com/imghp?tbm=isch#frag", "https://www.google.com/wml/search?tbm=isch"},
      {"https://www.google.com", "https://www.google.com/wml/search"},
  };
  for (const auto& c : cases) EXPECT_EQ(GoogleBasicAddress(c.address), c.basic) << c.address;
  EXPECT_NE(EngineOf(TEngineKind::kGoogleBasic).agent.find("Nokia"), std::string_view::npos);
  // An empty agent means that the engine asks for none of its own.
  EXPECT_TRUE(EngineOf(TEngineKind::kResultLinks).agent.empty());  // the page reader's own
}

TEST(EnginesTest, DuckDuckGosTokenIsReadQuotedOrNot) {
  // A token is made of digits and hyphens, in double quotes, in single quotes or bare. The next
  // cases cover the other forms and texts that hold no token.
  EXPECT_EQ(DuckDuckGoToken(EngineFixture("duckduckgo-token.html")),
            "4-137942461592548063840293786384091825735");
  EXPECT_EQ(DuckDuckGoToken("x vqd='4-99' y"), "4-99");
  // The first vqd has an empty value, so the search goes on to the next one, whose value ends at
  // the ampersand.
  EXPECT_EQ(DuckDuckGoToken("vqd=\"\" then vqd=3-1&"), "3-1");
  EXPECT_EQ(DuckDuckGoToken("no token here, vqd=abc"), "");
  // The text ends right after the equals sign; the answer is an empty token, as for a value that
  // is not digits.
  EXPECT_EQ(DuckDuckGoToken("vqd="), "");
}

// The three recorded answers, read as the run reads them: counted, and spot-checked against
// their JSON (first and last results).
TEST(EnginesTest, TheRecordedAnswersOfBingYahooAndYandex) {
  // The number of results guards against lost or doubled ones, and the first and last pictures
  // against a wrong order. The last result's page is left to the loop below, which checks the form
  // of every address.
  const struct {
    TEngineKind kind;
    const char* file;
    size_t results;
    TEngineResult first;
    TEngineResult last;
  } cases[] = {
      {TEngineKind::kBing,
       "bing-images-async-2021.html",
       150,
       {"https://i2-prod.glasgowlive.co.uk/incoming/article13072536.ece/ALTERNATES/s1200/"
        "pizapcom14954554058691.jpg",
        "http://www.glasgowlive.co.uk/news/glasgow-news/scottish-spca-given-abandoned-cats-"
        "13072490"},
       {"https://images.uncyc.org/commons/thumb/8/80/Hitler_cat.jpg/200px-Hitler_cat.jpg",
        "https://mirror.uncyc.org/wiki/Cats_with_guns"}},
      {TEngineKind::kYahoo,
       "yahoo-images-2021.json",
       60,
       {"https://resources.stuff.co.nz/content/dam/images/1/h/b/y/p/t/"
        "image.related.StuffLandscapeSixteenByNine.1420x800.1hbyp6.png/1487541107185.jpg",
        "https://i.stuff.co.nz/world/australia/89577834/australia-aims-to-cull-2-million-feral-"
        "cats"},
       {"https://www.bridlingtonfreepress.co.uk/webimg/QVNIMTE0Nzk0Nzc2.jpg?width=640", ""}},
      {TEngineKind::kYandex,
       "yandex-images-2021.json",
       40,
       {"https://hdwallsbox.com/wallpapers/l/1920x1080/68/"
        "northern-cardinal-animals-birds-1920x1080-67973.jpg",
        "https://hdwallsbox.com/northern-cardinal-animals-birds-wallpaper-89672/"},
       {"https://www.wallpaperflare.com/static/689/46/367/"
        "birds-titmouse-yellow-blue-wallpaper.jpg",
        ""}},
  };
  for (const auto& c : cases) {
    const std::vector<TEngineResult> results =
        AnswerResults(EngineOf(c.kind), EngineFixture(c.file));
    // Must stop the test on a wrong count, since front and back may not be called on an empty
    // list.
    ASSERT_EQ(results.size(), c.results) << c.file;
    EXPECT_EQ(results.front().image, c.first.image) << c.file;
    EXPECT_EQ(results.front().page, c.first.page) << c.file;
    EXPECT_EQ(results.back().image, c.last.image) << c.file;
    // Catches a result between the first and the last whose picture or page was left empty or read
    // from the wrong key.
    for (const TEngineResult& result : results) {
      EXPECT_TRUE(result.image.starts_with("http")) << c.file << ": " << result.image;
      EXPECT_TRUE(result.page.starts_with("http")) << c.file << ": " << result.page;
    }
  }
}

// Yandex since 2024: the results in a <div class="Root" data-state="…">, the same in the page
// and in the JSON answer's blocks; the full-size picture is "origUrl", else the largest copy.
TEST(EnginesTest, YandexsDataStateInThePageAndInItsJsonBlocks) {
  const auto& yandex = EngineOf(TEngineKind::kYandex);
  // The page and the JSON answer go through the same checks, so a change that suits one form and
  // breaks the other fails under that file's name.
  for (const char* file : {"yandex-images-state.html", "yandex-images-state.json"}) {
    const std::vector<TEngineResult> results = AnswerResults(yandex, EngineFixture(file));
    ASSERT_EQ(results.size(), 3u) << file;
    EXPECT_EQ(results[0].image, "https://birds.example/robin-full.jpg") << file;
    EXPECT_EQ(results[0].page, "https://birds.example/robin.html") << file;
    EXPECT_EQ(results[1].image, "https://owls.example/owl-large.png") << file;
    EXPECT_EQ(results[1].page, "https://owls.example/owl.html") << file;
    // A result without a usable picture keeps its place with an empty address and is not dropped,
    // so the number of results still matches the page.
    EXPECT_EQ(results[2].image, "") << file;  // its thumbnail only
    EXPECT_EQ(results[2].page, "https://wrens.example/") << file;
  }
  // Makes a tag the way the scanner hands it over, without the opening angle bracket. Quotes
  // become entities because the attribute itself stands in double quotes; a bare one would end the
  // value early.
  const auto state = [](const std::string& json) {
    std::string escaped;
    for (const char c : json) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
    return "div class=\"Root\" data-state=\"" + escaped + "\">";
  };
  // Opens four objects, so the rows that use it close four braces after their value for entities.
  const std::string entities = R"({"initialState":{"serpList":{"items":{"entities":)";
  // An absent value and an empty list differ: entities as an array is not the shape, while an
  // empty object is the shape with no results. In the first row of copies, a has its width as a
  // string and so no size, b has 2 × 2 = 4 and c has 3 × 1 = 3; the 99 × 99 copy has no url, so b
  // wins. In the last row origUrl beats even a copy of 81.
  const struct {
    std::string tag;
    std::optional<std::vector<std::string>> images;  // nullopt: not the shape
  } cases[] = {
      {"div class=\"Root\">", std::nullopt},
      {state(R"({"initialState":{"serpList":{}}})"), std::nullopt},
      {state(R"({"user":{"id":1}})"), std::nullopt},
      {state("{not json"), std::nullopt},
      {state(entities + R"([]}}}})"), std::nullopt},
      {state(entities + R"({}}}}})"), std::vector<std::string>{}},
      {state(entities + R"({"x":1,"y":"z","w":{"origUrl":7}}}}}})"),
       std::vector<std::string>{"", "", ""}},
      // Copies: the largest by width × height, a copy without a size counting as none.
      {state(entities +
             R"({"x":{"viewerData":{"dups":[{"url":"a","w":"9","h":9},{"url":"b","w":2,"h":2}],)"
             R"("preview":[{"url":"c","w":3,"h":1},{"w":99,"h":99}]}}}}}}})"),
       std::vector<std::string>{"b"}},
      {state(entities +
             R"({"x":{"origUrl":"o","viewerData":{"dups":[{"url":"d","w":9,"h":9}]}}}}}}})"),
       std::vector<std::string>{"o"}},
  };
  for (const auto& c : cases) {
    const auto results = YandexStateResults(c.tag);
    // Once both sides are known to agree, skipping the absent ones makes it valid to read results
    // and the expected images below.
    ASSERT_EQ(results.has_value(), c.images.has_value()) << c.tag;
    if (!results) continue;
    std::vector<std::string> images;
    for (const TEngineResult& result : *results) images.push_back(result.image);
    EXPECT_EQ(images, *c.images) << c.tag;
  }
  // Yandex's JSON CAPTCHA answer, and what is none.
  EXPECT_TRUE(IsYandexCaptchaAnswer(EngineFixture("yandex-captcha.json")));
  // Near misses: the word as a key under another type, a JSON text cut off before its end, markup,
  // an array and an empty text. Text that does not parse must answer false and not fail.
  for (const char* text : {"{\"type\":\"results\",\"captcha\":1}", "{\"type\":\"captcha\"",
                           "<p>captcha</p>", "[\"captcha\"]", ""}) {
    EXPECT_FALSE(IsYandexCaptchaAnswer(text)) << text;
  }
}

// Words typed where an address goes, and the search address each engine makes of them; every
// address made is recognised as its engine again.
TEST(EnginesTest, WordsAreASearchOnAnEngineThatTakesAPlainQuery) {
  // One word without a dot or slash is enough. The last entry has a slash, but its blank makes it
  // words; gallery/cats below has no blank and is taken for an address.
  for (const char* words : {"cute cats", "owls", " red  fox ", "caf\xC3\xA9", "a/b c"}) {
    EXPECT_TRUE(IsSearchWords(words)) << words;
  }
  // Empty and blank texts are no search either. In the last entry the scheme outweighs the blank.
  for (const char* text : {"", "   ", "https://example.org/cats", "example.org", "127.0.0.1/local",
                           "gallery/cats", "ftp://x y"}) {
    EXPECT_FALSE(IsSearchWords(text)) << text;
  }
  // The names are matched whatever their case and with blanks around them ignored.
  const struct {
    const char* name;
    std::string address;
  } cases[] = {
      {"Bing", "https://www.bing.com/images/search?q=cute+cats%26dogs"},
      {"yahoo", "https://images.search.yahoo.com/search/images?p=cute+cats%26dogs"},
      {"YANDEX", "https://yandex.com/images/search?text=cute+cats%26dogs"},
      {"DuckDuckGo", "https://duckduckgo.com/?iar=images&q=cute+cats%26dogs"},
      {" Ecosia ", "https://www.ecosia.org/images?q=cute+cats%26dogs"},
  };
  for (const auto& c : cases) {
    const TSearchEngine* engine = QueryEngineNamed(c.name);
    ASSERT_NE(engine, nullptr) << c.name;
    // The words are trimmed, a blank inside becomes a plus, and the ampersand becomes %26; left as
    // it is, it would cut the query short after cats.
    EXPECT_EQ(QueryAddress(*engine, " cute cats&dogs "), c.address) << c.name;
    // Compares addresses, not contents: both lookups have to hand out the same table entry, so
    // returning a copy from either would fail here.
    EXPECT_EQ(&RecogniseEngine(c.address), engine) << c.address;
  }
  // Names match as a whole, so Bingo is not Bing. Google is a known engine but takes no plain
  // query, and so it is not found by name.
  for (const char* name : {"Google", "the page", "result links", "", "Bingo"}) {
    EXPECT_EQ(QueryEngineNamed(name), nullptr) << name;
  }
  EXPECT_EQ(QueryEngineNames(), "Bing, Yahoo, Yandex, DuckDuckGo, Ecosia");
  // The third argument replaces the engine's scheme and host, here with a local one, while the
  // path and the query key stay Yahoo's. The two UTF-8 bytes of the accented letter are escaped
  // one by one.
  EXPECT_EQ(QueryAddress(EngineOf(TEngineKind::kYahoo), "caf\xC3\xA9 au lait", "http://h:8/"),
            "http://h:8/search/images?p=caf%C3%A9+au+lait");
  // An engine that takes no plain query gives an empty address, which a caller has to check for.
  EXPECT_EQ(QueryAddress(EngineOf(TEngineKind::kGoogleBasic), "cats"), "");
}

// Ecosia: each article's picture link and its page link, two tags apart, make one result.
TEST(EnginesTest, EcosiasArticlesEachGiveTheirPictureAndItsPage) {
  const auto& ecosia = EngineOf(TEngineKind::kEcosia);
  const std::vector<TEngineResult> results =
      AnswerResults(ecosia, EngineFixture("ecosia-images.html"));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].image, "https://trees.example/photos/oak-full.jpg");
  EXPECT_EQ(results[0].page, "https://trees.example/oak.html");
  EXPECT_EQ(results[1].image, "https://cdn.acorns.example/i/acorn.png?w=1200&h=800");
  EXPECT_EQ(results[1].page, "https://acorns.example/?page=2&lang=en");
  EXPECT_EQ(results[2].image, "/images/view?id=3");  // no http address: counted, not listed
  EXPECT_EQ(results[2].page, "https://leaves.example/leaf.html");

  // Tag sequences as the scanner hands them: "image|page" per result found.
  const std::string article = "article class=\"image-result\">";
  // The tag text starts after the opening angle bracket, as the scanner delivers it.
  const auto link = [](const char* href) {
    return std::string("a class=\"image-result__link\" href=\"") + href + "\">";
  };
  // Written unlike the picture link on purpose of the check: upper-case names, a second class
  // before the one that counts, and an href without quotes. The reader has to match the class as
  // one of a list.
  const auto details = [](const char* href) {
    return std::string("A CLASS=\"x image-result__details-link\" href=") + href + ">";
  };
  // A result stays open until its article closes, another article starts, a second picture comes
  // or the page ends. With two pictures before a page, i2 pushes out i1 without a page, and p2
  // then joins i2. The order of picture and page does not matter, a second page link is ignored,
  // and an article with neither gives nothing.
  const struct {
    const char* what;
    std::vector<std::string> tags;
    std::vector<std::string> found;
  } cases[] = {
      {"one whole result",
       {article, link("i1"), "img src=t>", "/a>", details("p1"), "/article>"},
       {"i1|p1"}},
      {"the page first", {article, details("p1"), link("i1"), "/article>"}, {"i1|p1"}},
      {"no closing tag: the next article ends it, the page's end the last",
       {article, link("i1"), details("p1"), article, link("i2")},
       {"i1|p1", "i2|"}},
      {"two pictures before a page", {link("i1"), link("i2"), details("p2")}, {"i1|", "i2|p2"}},
      {"a second page link is not the result's",
       {link("i1"), details("p1"), details("p9")},
       {"i1|p1"}},
      {"an article without either", {article, "a href=x>", "/article>", article}, {}},
      {"only its page", {article, details("p1"), "/article>"}, {"|p1"}},
      {"other articles and links", {"article class=\"news\">", "a class=\"image-result\">"}, {}},
  };
  for (const auto& c : cases) {
    // The reader carries a half-built result from tag to tag, so every case needs a fresh one.
    TEngineTagReader reader(ecosia);
    std::vector<std::string> found;
    const auto take = [&found](const std::vector<TEngineResult>& results) {
      for (const TEngineResult& result : results) found.push_back(result.image + "|" + result.page);
    };
    for (const std::string& tag : c.tags) take(reader.TakeTag(tag));
    // Hands out the result still open at the end. Without this call the case with no closing tag
    // would lose its i2.
    take(reader.Finish());
    EXPECT_EQ(found, c.found) << c.what;
  }
}

// The links the run keeps of each answer with the default format list: only the extension of
// the address's path counts, the query left out; what is left out is counted by it.
TEST(EnginesTest, TheFormatListTakesTheExtensionOfTheAddresssPath) {
  // For the first three files accepted and refused add up to the results counted above: 144 + 5 +
  // 1 = 150 for Bing, 59 + 1 = 60 for Yahoo, 39 + 1 = 40 for Yandex. Bing's long extension comes
  // from an escaped question mark: %3f belongs to the path and starts no query, so the extension
  // runs on to the end and *.jpg does not match. The !d in Yandex's has the same effect.
  const struct {
    TEngineKind kind;
    const char* file;
    int accepted;
    std::map<std::string, int> refused;
  } cases[] = {
      {TEngineKind::kBing,
       "bing-images-async-2021.html",
       144,
       {{"none", 5}, {".jpg%3fv%3d1626089527", 1}}},
      {TEngineKind::kYahoo, "yahoo-images-2021.json", 59, {{"none", 1}}},
      {TEngineKind::kYandex, "yandex-images-2021.json", 39, {{".jpg!d", 1}}},
      {TEngineKind::kDuckDuckGo, "duckduckgo-images.json", 3, {{".webp", 1}}},
  };
  for (const auto& c : cases) {
    // Starts at zero for each file and adds up over its results.
    TLinkScanCounts counts;
    for (const TEngineResult& result : AnswerResults(EngineOf(c.kind), EngineFixture(c.file))) {
      TakeEngineLink(result.image, kDefaultFormats, counts);
    }
    EXPECT_EQ(counts.accepted, c.accepted) << c.file;
    EXPECT_EQ(counts.refused, c.refused) << c.file;
  }

  // Query and fragment are cut off before the extension is read, and case is ignored: cat.JPG#top
  // matches *.jpg. A dot in a folder name or in the host gives no extension. The last four rows
  // end in .jpg and match the list, but are refused for lacking an http or https scheme with a
  // host.
  const struct {
    const char* image;
    const char* formats;
    bool kept;
  } links[] = {
      {"https://a.example/cat.jpg?w=800", "*.jpg", true},
      {"https://a.example/cat.JPG#top", "*.jpg", true},
      {"HTTP://a.example/p.d/cat", "*.jpg *.d/cat", false},  // the last segment has none
      {"https://a.example/", "*.jpg", false},
      {"https://a.example", "*.com", false},
      {"ftp://a.example/cat.jpg", "*.jpg", false},
      {"javascript:x.jpg", "*.jpg", false},
      {"//a.example/cat.jpg", "*.jpg", false},
      {"https:///cat.jpg", "*.jpg", false},
  };
  for (const auto& link : links) {
    TLinkScanCounts counts;
    // An empty return value means that the link is not kept.
    EXPECT_EQ(!TakeEngineLink(link.image, link.formats, counts).empty(), link.kept) << link.image;
    // The link is counted as a result tag whether it is kept or refused, so a run can tell refused
    // results from a page without any.
    EXPECT_EQ(counts.result_tags, 1);
  }
}

TEST(EnginesTest, DuckDuckGosJsonAnswer) {
  const auto& engine = EngineOf(TEngineKind::kDuckDuckGo);
  const auto results = EngineJsonResults(engine, EngineFixture("duckduckgo-images.json"));
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[1].image, "https://cdn.example.com/photos/kitten.png?width=800&q=80");
  EXPECT_EQ(results[1].page, "https://photos.example.com/kitten");
  // The escaped slashes are undone by reading the JSON, while %20 and the upper-case extension
  // belong to the address and stay as they are.
  EXPECT_EQ(results[2].image, "https://static.example.net/cats/Tabby%20Cat.JPEG");  // "\/"
  // Broken or unexpected JSON may give no results or results without a picture; both pass. What
  // must not happen is a picture made out of it, as from the number 2 under image.
  for (const char* broken : {"", "[]", "{\"results\":{}}", "{\"results\":[1,{\"image\":2}]}",
                             "{\"results\":[", "<html>"}) {
    for (const auto& result : EngineJsonResults(engine, broken)) {
      EXPECT_TRUE(result.image.empty()) << broken;
    }
  }
  // This engine's results come from JSON alone, so there is no markup to scan even when the answer
  // looks like some.
  EXPECT_TRUE(EngineMarkup(engine, "<a>").empty());
}

TEST(EnginesTest, AttributesAndEntities) {
  // An attribute that is absent gives no value, while one named without an equals sign gives an
  // empty value. Names match in either case and blanks around the equals sign are allowed. In the
  // row of odd references, D800 is a surrogate and 1114112 is 0x110000, one past the last Unicode
  // code point; neither is a character, so both stay as written, like the unknown name and the one
  // without a semicolon.
  const struct {
    const char* tag;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"a class=\"iusc\" m=\"{&quot;murl&quot;:1}\">", "m", "{\"murl\":1}"},
      {"a M='x &amp;amp; y'>", "m", "x &amp; y"},  // decoded once
      {"li data='{\"a\":\"it&#39;s &#x2F; &#47;\"}'>", "data", "{\"a\":\"it's / /\"}"},
      {"a mm=1 m = bare>", "m", "bare"},
      {"a href=x m>", "m", ""},
      {"a href=\"m=1\">", "m", std::nullopt},  // inside another's value
      {"a data-m=1>", "m", std::nullopt},
      {"a m=\"unclosed>", "m", "unclosed>"},
      {"a m=\"&unknown; &amp &#xD800; &#1114112; &lt;b&gt;\">", "m",
       "&unknown; &amp &#xD800; &#1114112; <b>"},
      {"m=1>", "m", std::nullopt},  // that is the tag's name
  };
  for (const auto& c : cases) EXPECT_EQ(TagAttribute(c.tag, c.name), c.value) << c.tag;
  // References become UTF-8: 233 gives the two bytes C3 A9, and the no-break space C2 A0.
  EXPECT_EQ(DecodeEntities("&#233;&nbsp;&quot;&apos;"), "\xC3\xA9\xC2\xA0\"'");
  // The name is lower-cased and ends at a blank or a slash.
  EXPECT_EQ(TagName("DIV class=x>"), "div");
  EXPECT_EQ(TagName("br/>"), "br");
}

// Each "&" looks for its ";" only as far as the longest reference reaches, so 16 MiB of
// ampersands (and of "&#", "&amp" and "&#x41" without their ";") decode in one pass. A search
// for ";" to the end from every "&" took 152 s for 4 MB; here it would take hours, far past the
// time-out every test has (TIMEOUT, tests/CMakeLists.txt).
TEST(EnginesTest, DecodingIsLinearInTheText) {
  constexpr size_t kSize = 16u << 20;
  for (const std::string unit : {"&", "&#", "&amp", "&#x41"}) {
    std::string text;
    // Room for the overshoot of the last unit and for the reference added later. With the
    // five-character unit the loop ends 4 past kSize, and the added reference takes 4 more: 8 in
    // all.
    text.reserve(kSize + 8);
    while (text.size() < kSize) text += unit;
    // No unit holds a semicolon, so nothing in the text is a complete reference and it must come
    // back unchanged.
    EXPECT_EQ(DecodeEntities(text), text) << unit;
    // A reference after the run still decodes.
    text += "&lt;";
    const std::string decoded = DecodeEntities(text);
    // The four characters of the reference become one, hence 3 fewer.
    EXPECT_EQ(decoded.size(), text.size() - 3) << unit;
    // The unfinished unit right before the reference must neither swallow it nor be changed by it.
    EXPECT_TRUE(decoded.ends_with(unit + "<")) << unit;
  }
  // The longest reference: ten characters between "&" and ";".
  EXPECT_EQ(DecodeEntities("&#x0010FFFF;"), "\xF4\x8F\xBF\xBF");
  // Nine digits after the x, one more than in the line above: too long, so it stays as text
  // although its value would be valid.
  EXPECT_EQ(DecodeEntities("&#x00010FFFF;"), "&#x00010FFFF;");
  // The limit shows in decimal too: eight digits decode to 65, the letter A, while nine stay as
  // text.
  EXPECT_EQ(DecodeEntities("&#00000065;&#000000065;"), "A&#000000065;");
}

// The tag scanner reads an answer's markup as one text with nothing at its line breaks, so a
// break inside an address (raw in the markup, or a JSON escape in Yahoo's answer) is dropped
// before the attribute is decoded and read.
TEST(EnginesTest, ALineBreakInsideAResultsTagIsDropped) {
  // In Bing's row the breaks are raw characters in the markup; in Yahoo's they are JSON escapes
  // that turn into breaks once the answer is read. A raw break inside a JSON string is not valid
  // JSON, so one left in place could cost the whole result and not just spoil its address.
  const struct {
    TEngineKind kind;
    std::string answer;
  } cases[] = {
      {TEngineKind::kBing,
       "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;http\r://a.example/b\n.jpg&quot;}\">"},
      {TEngineKind::kYahoo, R"({"html":"<li data='{\"ourl\":\"http\r\n://a.example/b.jpg\"}'>"})"},
  };
  for (const auto& c : cases) {
    const auto results = AnswerResults(EngineOf(c.kind), c.answer);
    ASSERT_EQ(results.size(), 1u) << c.answer;
    EXPECT_EQ(results[0].image, "http://a.example/b.jpg") << c.answer;
  }
}

// A JSON text nested 140,000 deep (280 KB of brackets; a copy of its value overflowed the
// stack) reads as no result in every engine's reader, on a download worker's 512 KiB stack; the
// same answers nested 100 deep read as usual.
TEST(EnginesTest, JsonNestedPastTheBoundReadsAsNoResult) {
  // The nested arrays are the value of an extra key x, beside a complete result. The picture is
  // thus there to be found at either depth, and the depth alone decides whether it is read. The
  // rows cover JSON as the whole answer and JSON inside an attribute, with its quotes escaped to
  // suit.
  const struct {
    const char* name;
    TEngineKind kind;
    std::string before;  // the answer around the nested arrays
    std::string after;
  } cases[] = {
      {"Yandex's data-bem", TEngineKind::kYandex,
       R"(<div class="serp-item" data-bem='{"serp-item":{"img_href":"https://a.example/b.jpg","x":)",
       R"(}}'></div>)"},
      {"Yandex's answer", TEngineKind::kYandex,
       R"({"blocks":[{"html":"<div class=\"serp-item\" data-bem='{\"serp-item\":)"
       R"({\"img_href\":\"https://a.example/b.jpg\"}}'></div>"}],"x":)",
       "}"},
      {"Yandex's data-state", TEngineKind::kYandex,
       R"(<div class="Root" data-state="{&quot;initialState&quot;:{&quot;serpList&quot;:)"
       R"({&quot;items&quot;:{&quot;entities&quot;:{&quot;a1&quot;:{&quot;origUrl&quot;:)"
       R"(&quot;https://a.example/b.jpg&quot;,&quot;x&quot;:)",
       R"(}}}}}}"></div>)"},
      {"Bing's m", TEngineKind::kBing,
       R"(<a class="iusc" m="{&quot;murl&quot;:&quot;https://a.example/b.jpg&quot;,&quot;x&quot;:)",
       R"(}">)"},
      {"Yahoo's answer", TEngineKind::kYahoo,
       R"({"html":"<li data='{\"ourl\":\"https://a.example/b.jpg\"}'>","x":)", "}"},
      {"Yahoo's data", TEngineKind::kYahoo, R"(<li data='{"ourl":"https://a.example/b.jpg","x":)",
       "}'>"},
      {"DuckDuckGo's answer", TEngineKind::kDuckDuckGo,
       R"({"results":[{"image":"https://a.example/b.jpg","url":"https://a.example/"}],"x":)", "}"},
  };
  // Opens and closes the given number of arrays, so the JSON stays well formed; 140,000 deep gives
  // 280,000 characters.
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  for (const auto& c : cases) {
    // The shallow case proves that the answers are well formed. Without it, a mistake in before or
    // after would also give no result and the deep case would pass for the wrong reason.
    for (const size_t depth : {size_t{100}, size_t{140000}}) {
      const std::string answer = c.before + nested(depth) + c.after;
      std::vector<TEngineResult> results;
      // Just the reading runs on the small stack. The list lives outside, so its results can be
      // checked afterwards on the test's own stack.
      test::RunOnStack(test::kSmallStack,
                       [&] { results = AnswerResults(EngineOf(c.kind), answer); });
      // Counts pictures, not results, since an entry whose data could not be read may still appear
      // with an empty picture.
      size_t images = 0;
      for (const TEngineResult& result : results) {
        if (result.image.empty()) continue;
        EXPECT_EQ(result.image, "https://a.example/b.jpg") << c.name << ", " << depth;
        ++images;
      }
      EXPECT_EQ(images, depth == 100 ? 1u : 0u) << c.name << ", " << depth;
    }
  }
}

// The scan in AnswerResults runs over what EngineMarkup returns, so the angle brackets inside
// quoted values have to be dealt with there, before the scanner sees them.
TEST(EnginesTest, QuotedAngleBracketsDoNotEndATag) {
  // Yandex's data-bem holds markup in its JSON; the scanner ends a tag at any ">".
  const auto& yandex = EngineOf(TEngineKind::kYandex);
  // The snippet holds a b element and a bare ampersand inside the quoted attribute, ahead of the
  // page address, so a tag cut at the first closing bracket would leave broken JSON. The comment
  // after the div has a lone apostrophe, which must not be taken for the start of a quoted value.
  // The second block's html is a number and has to be passed over.
  const std::string answer =
      R"({"blocks":[{"html":"<div class=\"serp-item\" data-bem='{\"serp-item\":{\"img_href\":)"
      R"(\"https://a.example/b.jpg\",\"snippet\":{\"text\":\"<b>birds</b> & co\",)"
      R"(\"url\":\"https://a.example/\"}}}'></div><!-- a ' quote -->"},{"html":1}]})";
  const auto results = AnswerResults(yandex, answer);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].image, "https://a.example/b.jpg");
  // This address stands after the markup in the JSON, so reading it shows that the attribute came
  // through to its end.
  EXPECT_EQ(results[0].page, "https://a.example/");
  // Not JSON: the text is the markup.
  EXPECT_EQ(AnswerResults(yandex,
                          "<p class=serp-item data-bem='{\"serp-item\":{\"img_href\":"
                          "\"http://x/y.png\"}}'>")
                .size(),
            1u);
}

}  // namespace
}  // namespace quorvane
