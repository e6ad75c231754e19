/*
 * Checks by a table how the image link is cut out of a result tag's text, where an empty result
 * means no link.
 */
#include "search/image_link.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The cut ends five characters before "imgrefurl", the length of "&amp;": "x&amp;" leaves 6 - 5 =
// 1 character. With nothing between the markers the length would be -5, which must give "".
TEST(CutImageLinkTest, TakesTheTextBetweenTheMarkersLessTheSeparator) {
  const struct {
    const char* tag;
    const char* link;
  } cases[] = {
      {"a href=/go?imgurl=pics/cat.JPG&amp;imgrefurl=pages/cat.html>", "pics/cat.JPG"},
      {"a href=/go?imgurl=http://h/x.png&amp;imgrefurl=p&imgurl=y>", "http://h/x.png"},
      {"a href=/go?q=cat>", ""},                                    // no "?imgurl="
      {"a href=/go?imgurl=pics/cat.jpg&amp;w=2>", ""},              // no "imgrefurl"
      {"a href=/go?imgrefurl=p&amp;?imgurl=pics/cat.jpg>", ""},     // "imgrefurl" first
      {"a href=/go?imgurl=pics/cat.jpg&imgrefurl=p>", "pics/cat"},  // a plain "&" loses four more
      {"?imgurl=&amp;imgrefurl=", ""},                              // length 0
      {"?imgurl=x&amp;imgrefurl", "x"},
      {"?imgurl=imgrefurl", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutImageLink(c.tag), c.link) << c.tag;
}

}  // namespace
}  // namespace quorvane
