// The result pages the tests serve, shared by the window's search tests, the command line's and
// the diagnosis: a page per start value with four image links among decoys.
#pragma once

#include <string>
#include <vector>

namespace quorvane::test {

// The image links a generated result page for `start` carries, in page order.
inline std::vector<std::string> PageLinks(const std::string& start) {
  return {"http://img.test/" + start + "/zebra.jpg", "http://img.test/" + start + "/Apple.png",
          "http://img.test/" + start + "/banana.GIF", "http://img.test/" + start + "/Cherry.jpeg"};
}

inline std::string ResultTag(const std::string& link) {
  return "<a href=\"/imgres?imgurl=" + link + "&amp;imgrefurl=http://pages.test/x.html\">";
}

// A result page as the search service might send it: the result links among other tags, one
// of them cut by a CR LF, one by a lone CR, one by a lone LF, and decoys that must not count.
inline std::string ResultPage(const std::string& start) {
  const auto links = PageLinks(start);
  std::string page =
      "<html><head><title>Results</title></head>\r\n<body>\n<p>Page " + start + "</p>\n";
  page += ResultTag(links[0]) + "<img src=t.jpg></a>\n";
  std::string split = ResultTag(links[1]);
  split.insert(20, "\r\n");  // a break inside "?imgurl=" itself
  page += split + "</a>\n";
  split = ResultTag(links[2]);
  split.insert(split.find("imgrefurl") + 3, "\r");
  page += split + "</a>\r";
  split = ResultTag(links[3]);
  split.insert(split.size() - 2, "\n");
  page += split + "</a>\r\n";
  page += ResultTag("http://img.test/" + start + "/skip.tiff") + "</a>\n";  // not a listed format
  page += "<a href=\"/imgres?imgurl=http://img.test/noref.jpg\">\n";        // no "imgrefurl"
  page += "<!-- " + ResultTag("http://img.test/comment.jpg").substr(1) + " -->\n";  // a comment
  page += "</body></html>";
  return page;
}

}  // namespace quorvane::test
