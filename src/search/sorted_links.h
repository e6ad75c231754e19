// The links of a run in the link order (LinkBefore), duplicates kept in their order of arrival.
// A run adds thousands of links one at a time while the window stays live, so each insert must
// cost the same however long the list is: the links live in blocks of a few hundred, a sorted
// place is found in O(log n) comparisons and an insert moves at most one block. The window's
// list (TLinkListModel) shows one. Not synchronised: one thread at a time, like a std::vector.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

class TSortedLinks {
 public:
  // A block splits in two halves once it holds this many links: an insert moves at most this
  // many strings within one block, and a lookup walks one entry per block of the block starts.
  static constexpr std::size_t kFullBlock = 512;

  int Count() const { return count_; }
  // The link at row, 0 <= row < Count().
  const std::string& At(int row) const;
  // Where link belongs: after every link that sorts before it or equal to it. Meaningful while
  // the links are in the link order, which InsertSorted and Remove keep.
  int SortedPlace(std::string_view link) const;
  // Inserts link at its sorted place; returns its row.
  int InsertSorted(std::string link);
  // Inserts link at row, clamped to 0..Count(), wherever that is in the order.
  void Insert(int row, std::string link);
  // Removes the rows first..last, clamped to the rows there are.
  void Remove(int first, int last);
  void Clear();

 private:
  // The block holding row and the row's place in it; row == Count() gives the end of the last.
  std::pair<std::size_t, std::size_t> Locate(int row) const;
  void SplitIfFull(std::size_t block);
  void RenumberFrom(std::size_t block);

  std::vector<std::vector<std::string>> blocks_;  // never an empty one
  std::vector<int> starts_;                       // the first row of each block
  int count_ = 0;
};

}  // namespace quorvane
