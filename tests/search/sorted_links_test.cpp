#include "search/sorted_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/link_order.h"

namespace quorvane {
namespace {

std::vector<std::string> Links(const TSortedLinks& list) {
  std::vector<std::string> links;
  for (int row = 0; row < list.Count(); ++row) links.push_back(list.At(row));
  return links;
}

// The model: the links in a plain vector, each with the number of its arrival. An insert at the
// sorted place goes after every link that sorts before it or equal to it; what that must come
// to is the links there are, in their order of arrival, put in order by std::stable_sort.
class TModel {
 public:
  // Inserts link at its sorted place and returns its row. The model must be in order.
  int InsertSorted(std::string link) {
    const auto place = std::upper_bound(links_.begin(), links_.end(), link,
                                        [](const std::string& wanted, const auto& listed) {
                                          return LinkBefore(wanted, listed.first);
                                        });
    const int row = static_cast<int>(place - links_.begin());
    links_.insert(place, {std::move(link), next_id_++});
    return row;
  }
  void Insert(int row, std::string link) {
    row = std::clamp(row, 0, Count());
    links_.insert(links_.begin() + row, {std::move(link), next_id_++});
  }
  void Remove(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    if (first <= last) links_.erase(links_.begin() + first, links_.begin() + last + 1);
  }
  int Count() const { return static_cast<int>(links_.size()); }
  std::vector<std::string> Links() const {
    std::vector<std::string> links;
    for (const auto& [link, id] : links_) links.push_back(link);
    return links;
  }
  // The links there are, in their order of arrival, stably sorted.
  std::vector<std::string> StablySorted() const {
    auto arrived = links_;
    std::sort(arrived.begin(), arrived.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const auto& a, const auto& b) { return LinkBefore(a.first, b.first); });
    std::vector<std::string> links;
    for (const auto& [link, id] : arrived) links.push_back(link);
    return links;
  }

 private:
  std::vector<std::pair<std::string, int>> links_;
  int next_id_ = 0;
};

TEST(SortedLinksTest, InsertsInTheOrderOfAStableSort) {
  // Each row: links in order of arrival and the list they make. Equal links, whether equal
  // outright or but for case, stay in their order of arrival; a link that is the start of
  // another comes first; bytes above 127 sort after ASCII and have no case.
  const struct {
    std::vector<std::string> arrivals;
    std::vector<std::string> listed;
  } cases[] = {
      {{}, {}},
      {{"b", "a", "B", "c", "A", "b"}, {"a", "A", "b", "B", "b", "c"}},
      {{"http://A.test/x.jpg", "http://a.test/X.JPG", "http://a.test/x.jpg"},
       {"http://A.test/x.jpg", "http://a.test/X.JPG", "http://a.test/x.jpg"}},
      {{"ab", "", "a", "AB", "abc"}, {"", "a", "ab", "AB", "abc"}},
      {{"\xc3\xa9", "z", "Z", "\xc3\x89", "_", "["}, {"[", "_", "z", "Z", "\xc3\x89", "\xc3\xa9"}},
      // Common starts longer than eight bytes, differing only in case past them.
      {{"http://img.example/Gallery/2", "http://img.example/gallery/1",
        "HTTP://IMG.EXAMPLE/GALLERY/1"},
       {"http://img.example/gallery/1", "HTTP://IMG.EXAMPLE/GALLERY/1",
        "http://img.example/Gallery/2"}},
  };
  for (const auto& [arrivals, listed] : cases) {
    TSortedLinks list;
    TModel model;
    for (const std::string& link : arrivals) {
      const int row = list.InsertSorted(link);
      EXPECT_EQ(row, model.InsertSorted(link)) << link;
      EXPECT_EQ(list.At(row), link);
    }
    EXPECT_EQ(Links(list), listed);
    EXPECT_EQ(Links(list), model.StablySorted());
  }
}

TEST(SortedLinksTest, FindsTheSortedPlaceAfterEveryEqualLink) {
  TSortedLinks list;
  for (const char* link : {"b", "a", "B", "c", "A", "b"}) list.InsertSorted(link);
  const std::pair<const char*, int> places[] = {{"", 0},   {"A", 2}, {"a", 2}, {"B", 5},
                                                {"bb", 5}, {"c", 6}, {"z", 6}};
  for (const auto& [link, place] : places) EXPECT_EQ(list.SortedPlace(link), place) << link;
}

// Random runs of every change the list knows, checked against the model after each one. Few
// distinct texts, so most links have equals; the list grows to thousands of links, so inserts
// split blocks and removals empty them. The runs of the first seeds keep the list in order and
// are checked against the stable sort; those of the later ones also insert anywhere, where a
// sorted place means nothing, so there the model takes the row the list chose and the rows are
// compared.
TEST(SortedLinksTest, AgreesWithTheModelThroughRandomRunsOfChanges) {
  const std::string texts[] = {"http://a.test/1.jpg",
                               "http://A.test/1.jpg",
                               "http://a.test/1.JPG",
                               "http://a.test/2.jpg",
                               "http://b.test/",
                               "http://b.test/x",
                               "HTTP://B.TEST/X",
                               "",
                               "\xff"};
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const bool anywhere = seed > 2;
    TSortedLinks list;
    TModel model;
    int most = 0;
    for (int step = 0; step < 20000; ++step) {
      const int what = pick(0, 9999);
      const std::string link = texts[pick(0, static_cast<int>(std::size(texts)) - 1)];
      if (what < 8000 && !(anywhere && what >= 7000)) {
        const int row = list.InsertSorted(link);
        ASSERT_EQ(list.At(row), link);
        if (anywhere) {
          model.Insert(row, link);
        } else {
          ASSERT_EQ(row, model.InsertSorted(link)) << "step " << step;
        }
      } else if (what < 8000) {
        const int row = pick(-2, list.Count() + 2);
        list.Insert(row, link);
        model.Insert(row, link);
      } else if (what < 9998) {
        // A few rows anywhere, now and then more than a block; some reach past either end.
        const int first = pick(-3, list.Count() + 1);
        const int length = what < 9990 ? pick(0, 4) : pick(0, 1200);
        list.Remove(first, first + length - 1);
        model.Remove(first, first + length - 1);
      } else {
        list.Clear();
        model = TModel();
      }
      ASSERT_EQ(list.Count(), model.Count()) << "step " << step;
      most = std::max(most, list.Count());
      if (step % 211 == 0) {
        ASSERT_EQ(Links(list), anywhere ? model.Links() : model.StablySorted()) << "step " << step;
      }
    }
    EXPECT_EQ(Links(list), anywhere ? model.Links() : model.StablySorted());
    EXPECT_GT(most, static_cast<int>(TSortedLinks::kFullBlock) * 3);  // the run reached many blocks
  }
}

TEST(SortedLinksTest, KeepsThousandsOfEqualLinksInTheirOrderOfArrival) {
  // More equal links than several blocks hold: each must still go after all the others, the
  // sorted place crossing every block that starts with one of them.
  TSortedLinks list;
  TModel model;
  const int count = static_cast<int>(TSortedLinks::kFullBlock) * 5;
  for (int i = 0; i < count; ++i) {
    const std::string link = i % 2 ? "http://same.test/a.jpg" : "HTTP://SAME.TEST/A.JPG";
    ASSERT_EQ(list.InsertSorted(link), model.InsertSorted(link)) << i;
    if (i % 7 == 0) {
      for (const char* other : {"http://same.test/", "http://z.test/"}) {
        ASSERT_EQ(list.InsertSorted(other), model.InsertSorted(other)) << i;
      }
    }
  }
  const std::vector<std::string> links = model.StablySorted();
  EXPECT_EQ(Links(list), links);
  const std::string probe = "http://SAME.test/a.jpg";
  const auto after = std::upper_bound(links.begin(), links.end(), probe, LinkBefore);
  EXPECT_EQ(list.SortedPlace(probe), after - links.begin());
}

}  // namespace
}  // namespace quorvane
