// libFuzzer target for the link list's container: any run of inserts at the sorted place,
// inserts anywhere, removals of any range and clears, each checked against a plain vector of the
// links with their numbers of arrival. While the rows are in the link order, a sorted place must
// come after every link that sorts before it or equal to it; while every insert has been at the
// sorted place, the rows must be the links there are, in their order of arrival, put in order by
// std::stable_sort. After an insert anywhere the model takes the row the list chose and the rows
// are still compared. The links come from a few texts that are equal but for case or share long
// starts, so most links have equals, and runs of inserts fill and split blocks.
// Built and run by scripts/fuzz (clang++, -fsanitize=fuzzer,address,undefined).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "search/link_order.h"
#include "search/sorted_links.h"

namespace {

using quorvane::LinkBefore;
using quorvane::fuzz::Check;
using TEntry = std::pair<std::string, int>;  // a link and the number of its arrival

constexpr const char* kTexts[] = {
    "http://img.test/a.jpg",
    "HTTP://IMG.TEST/A.JPG",
    "http://img.test/A.jpg",
    "http://img.test/",
    "http://img.test/b.jpg",
    "http://img.test/a.jpgx",
    "a",
    "A",
    "",
    "\x80",
    "[",
    "_",
};

// More links than this are not added: enough for a dozen blocks, few enough to stay quick.
constexpr int kMostLinks = 6000;

bool EntryBefore(const TEntry& a, const TEntry& b) { return LinkBefore(a.first, b.first); }

void CheckRows(const quorvane::TSortedLinks& list, const std::vector<TEntry>& model) {
  Check(list.Count() == static_cast<int>(model.size()),
        "the list holds as many links as the model");
  for (int row = 0; row < list.Count(); ++row) {
    const std::string& link = model[static_cast<size_t>(row)].first;
    Check(list.At(row) == link, "each row holds the model's link", link);
  }
}

// The rows are the links in their order of arrival, stably sorted.
void CheckStablySorted(const quorvane::TSortedLinks& list, std::vector<TEntry> model) {
  std::sort(model.begin(), model.end(),
            [](const TEntry& a, const TEntry& b) { return a.second < b.second; });
  std::stable_sort(model.begin(), model.end(), EntryBefore);
  CheckRows(list, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  quorvane::TSortedLinks list;
  std::vector<TEntry> model;  // in the list's rows
  int arrivals = 0;
  bool in_order = true;     // the rows are in the link order
  bool only_sorted = true;  // every insert since the last clear was at the sorted place
  while (input.remaining_bytes() > 0) {
    const std::string link = kTexts[input.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)];
    const int count = list.Count();
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
      case 1: {  // a run of inserts at the sorted place, one link or hundreds
        const int times =
            std::min(input.ConsumeBool() ? 1 : input.ConsumeIntegralInRange<int>(1, 600),
                     kMostLinks - count);
        for (int i = 0; i < times; ++i) {
          const int row = list.InsertSorted(link);
          Check(row >= 0 && row <= count + i, "a sorted place lies in the list", link);
          const auto place = model.begin() + row;
          if (in_order) {
            Check(
                place == std::upper_bound(model.begin(), model.end(), TEntry{link, 0}, EntryBefore),
                "the sorted place is after every link that sorts before or equal", link);
          }
          model.insert(place, {link, arrivals++});
        }
        break;
      }
      case 2: {  // an insert anywhere, even outside the rows
        if (count >= kMostLinks) break;
        const int row = input.ConsumeIntegralInRange<int>(-2, count + 2);
        list.Insert(row, link);
        model.insert(model.begin() + std::clamp(row, 0, count), {link, arrivals++});
        in_order = in_order && std::is_sorted(model.begin(), model.end(), EntryBefore);
        only_sorted = false;
        break;
      }
      case 3: {  // a range, even one reaching past either end
        const int first = input.ConsumeIntegralInRange<int>(-3, count + 1);
        const int last = input.ConsumeIntegralInRange<int>(first - 1, count + 3);
        list.Remove(first, last);
        const int from = std::max(first, 0);
        const int to = std::min(last, count - 1);
        if (from <= to) model.erase(model.begin() + from, model.begin() + to + 1);
        break;
      }
      case 4:
        if (only_sorted) CheckStablySorted(list, model);
        list.Clear();
        model.clear();
        in_order = true;
        only_sorted = true;
        break;
    }
    CheckRows(list, model);
  }
  if (only_sorted) CheckStablySorted(list, model);
  return 0;
}
