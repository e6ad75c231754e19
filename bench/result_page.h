// A made-up image-search result page for the benchmarks: about 1 MB of HTML with some 9,000 tags,
// 300 result links of the form «<a href="/imgres?imgurl=...&imgrefurl=...">», a third of it
// script, cut into lines of varying length. Deterministic for a given seed.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

namespace quorvane::bench {

// Builds a synthetic HTML page by appending to one string, with all variation drawn from one
// seeded generator. Page writes the head, then the result blocks with script chunks between them,
// then pads with filler up to the target size. The helpers share the text and the generator, so
// the order of calls shapes the output: one extra draw anywhere shifts everything after it.
class TResultPageWriter {
 public:
  explicit TResultPageWriter(unsigned seed) : random_(seed) {}

  // The generator is not reseeded here, so a second call on the same writer gives a different
  // page; for the same page again, construct a new writer with the same seed. The target is a
  // floor, not a cap: all results and scripts are written even for a small target, and the last
  // filler block may run past it.
  std::string Page(std::size_t target_bytes = 1 << 20) {
    page_.clear();
    page_.reserve(target_bytes + 4096);
    Add(
        {"<!doctype html><html itemscope=\"\" itemtype=\"http://schema.org/SearchResultsPage\" "
         "lang=\"en\"><head><meta content=\"text/html; charset=UTF-8\" "
         "http-equiv=\"Content-Type\">\n<title>kittens - Image search</title>\n",
         "<meta name=\"description\" content=\"Images\">\n",
         "<style>.rg_di{display:inline-block;margin:0 4px}.rg_i{border:0}</style>\n</head>",
         "<body class=\"srp\">\n"});
    const std::size_t results = 300;
    // A third of the page split over the 12 scripts that the loop below writes, one after every
    // 25th result. With the default 1048576 bytes that is 29127 bytes each.
    const std::size_t script_chunk = target_bytes / 3 / 12;
    for (std::size_t i = 0; i < results; ++i) {
      Result(i);
      if (i % 25 == 24) Script(script_chunk);
    }
    while (page_.size() < target_bytes) Filler();
    Add({"</body></html>\n"});
    return page_;
  }

 private:
  std::size_t Pick(std::size_t n) {
    // Both bounds are inclusive, so n must be at least 1: at 0, n - 1 would wrap to the largest
    // size_t. The standard leaves the distribution's algorithm to the library, so one seed may
    // give different pages under different standard libraries.
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::string Number(std::size_t n) { return std::to_string(Pick(n)); }

  // The parts are views, so a temporary such as Number(9) may be passed directly: it lives until
  // the call's full expression ends.
  void Add(std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) page_ += part;
  }

  // Pages break lines where their templates do: sometimes after a tag, sometimes not at all.
  void Break() {
    if (Pick(3) == 0) page_ += '\n';
  }

  void Result(std::size_t i) {
    // Each result has its own range of seven, so numbers never repeat and keep rising: result 0
    // gets 0 to 6, result 1 gets 7 to 13.
    const std::string n = std::to_string(i * 7 + Pick(7));
    const std::string host = "img" + Number(50) + ".example.com";
    const std::string site = "www.site" + Number(90) + ".example.org";
    Add({"<div class=\"rg_di rg_bx rg_el ivg-i\" data-ri=\"", n, "\" data-ved=\"0ahUKEwj", n,
         "\">"});
    Break();
    Add({"<a href=\"/imgres?imgurl=http://", host, "/photos/2019/img", n,
         ".jpg&amp;imgrefurl=http://", site, "/gallery/page", n, ".html&amp;docid=Xy", n,
         "&amp;tbnid=Ab", n, ":&amp;w=1024&amp;h=768&amp;ved=0ahUKEwj", n,
         "\" jsname=\"hSRGPd\" class=\"rg_l\" rel=\"noopener\">"});
    Add({"<img class=\"rg_ic rg_i\" name=\"Ab", n,
         ":\" data-src=\"https://thumbs.example.net/images?q=tbn:ANd9Gc", n,
         "\" jsaction=\"load:str.tbn\" style=\"width:178px;height:134px\" "
         "alt=\"Image result for kittens\">"});
    Break();
    Add(
        {"<div class=\"_aOd rg_ilm\"><div class=\"rg_ilmbg\"><span class=\"rg_ilmn\"> "
         "1024&nbsp;&#215;&nbsp;768 - ",
         site, " </span></div></div></a>"});
    Break();
    Add({"<div class=\"rg_meta notranslate\" jsname=\"ik8THc\">{\"id\":\"Ab", n, ":\",\"isu\":\"",
         site, "\",\"ity\":\"jpg\",\"oh\":768,\"ow\":1024,\"pt\":\"Kittens ", n, "\",\"rh\":\"",
         site, "\",\"s\":\"\"}</div>"});
    Break();
    for (std::size_t k = 0; k < 1; ++k) {
      Add({"<span class=\"s", Number(9), "\">"});
      if (Pick(2) == 0) Add({"w", Number(1000)});
      Add({"</span>"});
      Break();
    }
    Add({"</div>\n"});
  }

  void Script(std::size_t bytes) {
    Add({"<script nonce=\"x1\">"});
    // Measured after the opening tag, so only the body counts. The last statement is written whole
    // and may overshoot.
    const std::size_t end = page_.size() + bytes;
    while (page_.size() < end) {
      const std::string v = Number(100000);
      switch (Pick(4)) {
        case 0:
          Add({"(function(){var a", v,
               "=function(b,c){for(var d=0;d<b.length;d++)if(b[d]>c)return d;return-1};"});
          break;
        case 1:
          Add({"google.ldi={\"Ab", v, ":\":\"https://thumbs.example.net/images?q=tbn:ANd9Gc", v,
               "\"};"});
          break;
        case 2:
          Add({"window.jsl&&window.jsl.dh('n", v,
               "','\\x3cdiv class\\x3d\\x22x\\x22\\x3e\\x3c/div\\x3e');"});
          break;
        default:
          Add({"var e", v, "=this||self;e", v, ".a=function(f){return f&&f.b?f.b():f};})();"});
          break;
      }
      if (Pick(2) == 0) page_ += '\n';
    }
    Add({"</script>\n"});
  }

  // Related searches and footer text: fewer tags, longer runs of text.
  void Filler() {
    Add({"<div class=\"f", Number(99), "\">"});
    // Between 20 and 39 words.
    for (std::size_t words = 20 + Pick(20); words > 0; --words) {
      Add({kWords[Pick(std::size(kWords))], " "});
    }
    Add({"</div>"});
    Break();
  }

  static constexpr std::string_view kWords[] = {
      "kittens", "cute", "playing", "with",     "wool",  "grey",  "tabby", "sleeping", "basket",
      "images",  "more", "related", "searches", "small", "white", "black", "orange",   "garden"};

  std::mt19937 random_;
  // Keeps its capacity between pages; callers receive a copy.
  std::string page_;
};

}  // namespace quorvane::bench
