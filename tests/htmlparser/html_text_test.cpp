#include "htmlparser/html_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace quorvane {
namespace {

struct TAttributeCase {
  std::string tag;
  std::string name;
  std::string attribute;
  std::string value;
};

TEST(GetAttributeTest, CutsTheAttributeAndItsValue) {
  const TAttributeCase cases[] = {
      {"a href=\"x.htm\">", "href", "href=\"x.htm\">", "x.htm"},
      {"a href=x.htm>", "href", "href=x.htm>", "x.htm>"},          // unquoted keeps ">"
      {"a href=x.htm title=y>", "href", "href=x.htm ", "x.htm "},  // ...or the blank
      {"A HREF=\"X\">", "href", "HREF=\"X\">", "X"},               // any letter case, own case kept
      {"a href=\"a b\" c>", "href", "href=\"a b\" ", "a b"},       // blank inside quotes
      {"a href=\"a>b\">", "href", "href=\"a>", "a>"},              // ">" inside quotes stops
      {"img src='a.jpg'>", "src", "src='a.jpg'>", "'a.jpg'>"},     // single quotes are plain
      {"img src = a.jpg>", "src", "src ", "src "},                 // stops at the blank, no "="
      {"img alt=x>", "src", "", ""},
      {"img data-src=\"d.jpg\" src=\"s.jpg\">", "src", "src=\"d.jpg\" ", "d.jpg"},
      // The first occurrence wins, even inside a value; its quote then flips the walk.
      {"a title=\"href\" href=\"x\">", "href", "href\" href=\"x\">", "x"},
      {"a href", "href", "href", "href"},  // stops at the last character
      {"a href=\"x", "href", "href=\"x", "x"},
      {"a href=\"x\">", "", "", ""},  // empty name finds nothing
      {"", "href", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag + " / " + c.name);
    const std::string_view attribute = GetAttribute(c.tag, c.name);
    EXPECT_EQ(attribute, c.attribute);
    EXPECT_EQ(GetAttrValue(attribute), c.value);
  }
}

TEST(TextAfterCharTest, TakesTheTextBetweenTheFirstTwoOccurrences) {
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {"a\"b\"c", "b"}, {"a\"bc", "bc"}, {"abc", "abc"}, {"abc\"", ""}, {"\"\"", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextAfterChar(c.text, '"'), c.result) << c.text;
  }
}

TEST(SplitURLTest, SplitsIntoProtocolPathFileAndParameters) {
  const struct {
    std::string url;
    TURLParts parts;
  } cases[] = {
      {"", {"", "", "", ""}},
      {"PAGE.PHP3", {"http", "", "PAGE.PHP3", ""}},
      {"DIR/SUB", {"http", "DIR/SUB/", "", ""}},
      {"DIR/", {"http", "DIR/", "", ""}},
      {"http://host/dir/page.php?id=3", {"http", "host/dir/", "page.php", "id=3"}},
      {"HTTP://", {"HTTP", "/", "", ""}},
      {"MAILTO:", {"MAILTO:", "/", "", ""}},
      {"MAILTO:info@x.org", {"MAILTO:", "", "info@x.org", ""}},
      // The first seven characters go, wherever "MAILTO:" stood.
      {"x/MAILTO:a/b.c", {"MAILTO:", "O:a/", "b.c", ""}},
      // Every "/" counts, the query's too: the query's head moves into the path.
      {"a/p.cgi?u=b/c.jpg", {"http", "a/p.cgi?u=b/", "c.jpg", ""}},
      {"host/x?a=1", {"http", "host/x?a=1/", "", ""}},
      {"ftp://h/a.b?c?d", {"ftp", "h/", "a.b", "c?d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const TURLParts parts = SplitURL(c.url);
    EXPECT_EQ(parts.protocol, c.parts.protocol);
    EXPECT_EQ(parts.path, c.parts.path);
    EXPECT_EQ(parts.file_name, c.parts.file_name);
    EXPECT_EQ(parts.parameters, c.parts.parameters);
  }
}

// The classification looks at the upper-cased link but files it as written.
TEST(SplitURLTest, FileNameOfALinkMatchesTheSplitOfTheUpperCasedLink) {
  const std::string links[] = {"Page.htm",        "a/b.htm?mailto:x", "mailto:a.b@c.d",
                               "x/y/Photo.JPG",   "HTTP://",          "",
                               "sftp://h/x.cab",  "DIR/SUB",          "page.php?id=3",
                               "ab/c/mAilTo:q.r", "a/p.cgi?u=b/c.jpg"};
  for (const std::string& link : links) {
    std::string upper = link;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string expected = SplitURL(upper).file_name;
    std::string got(URLFileName(link));
    for (char& c : got) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(got, expected) << link;
  }
}

TEST(FileNameExtensionTest, TakesFromTheLastDot) {
  const struct {
    std::string name;
    std::string extension;
  } cases[] = {
      {"a.b.HTM", ".HTM"}, {"x.htm>", ".htm>"}, {"noext", ""}, {"a.b:c", ""},
      {"a.b\\c", ""},      {"a.", "."},         {"", ""},      {"a:b.c", ".c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameExtension(c.name), c.extension) << c.name;
  }
}

}  // namespace
}  // namespace quorvane
