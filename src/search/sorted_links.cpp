/*
 * Keeps a long list of strings in blocks, beside a parallel vector with the row at which each
 * block starts. Access by row finds the block through those starts, while a sorted insert first
 * searches the blocks by their front links and then searches inside one block. An insert or a
 * removal has to bring blocks, starts and count back into step before it returns, since the next
 * lookup relies on all three.
 */
#include "search/sorted_links.h"

#include <algorithm>
#include <iterator>

#include "search/link_order.h"

namespace quorvane {

std::pair<size_t, size_t> TSortedLinks::Locate(int row) const {
  if (blocks_.empty()) return {0, 0};
  if (row >= count_) return {blocks_.size() - 1, blocks_.back().size()};
  // The last block starting at or before row.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), row);
  // The first start is 0, so a row of 0 or more has at least one start at or before it and the
  // subtraction stays in range. With starts 0 and 256, row 300 gives block 1 and offset 44.
  const auto block = static_cast<size_t>(std::distance(starts_.begin(), after) - 1);
  return {block, static_cast<size_t>(row - starts_[block])};
}

const std::string& TSortedLinks::At(int row) const {
  const auto [block, offset] = Locate(row);
  return blocks_[block][offset];
}

int TSortedLinks::SortedPlace(std::string_view link) const {
  // The blocks whose first link sorts before link or equal to it come first; link goes after
  // every equal link of the last of them, and no later block holds an equal one.
  const auto after = std::partition_point(
      blocks_.begin(), blocks_.end(),
      [link](const std::vector<std::string>& block) { return !LinkBefore(link, block.front()); });
  if (after == blocks_.begin()) return 0;
  const size_t block = static_cast<size_t>(std::distance(blocks_.begin(), after) - 1);
  const auto& links = blocks_[block];
  const auto place = std::upper_bound(links.begin(), links.end(), link,
                                      [](std::string_view wanted, const std::string& listed) {
                                        return LinkBefore(wanted, listed);
                                      });
  return starts_[block] + static_cast<int>(std::distance(links.begin(), place));
}

int TSortedLinks::InsertSorted(std::string link) {
  // The place is found while link still holds its text; only then is the string moved away.
  const int row = SortedPlace(link);
  Insert(row, std::move(link));
  return row;
}

void TSortedLinks::Insert(int row, std::string link) {
  row = std::clamp(row, 0, count_);
  if (blocks_.empty()) {
    blocks_.emplace_back();
    starts_.push_back(0);
  }
  // For row == count_ this is the end of the last block, so an append lengthens that block instead
  // of opening a new one.
  const auto [block, offset] = Locate(row);
  auto& links = blocks_[block];
  links.insert(links.begin() + static_cast<std::ptrdiff_t>(offset), std::move(link));
  ++count_;
  for (size_t later = block + 1; later < starts_.size(); ++later) ++starts_[later];
  SplitIfFull(block);
}

void TSortedLinks::SplitIfFull(size_t block) {
  if (blocks_[block].size() < kFullBlock) return;
  auto& full = blocks_[block];
  const auto half = full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2);
  std::vector<std::string> second(std::make_move_iterator(half),
                                  std::make_move_iterator(full.end()));
  // The strings from half on have already been moved out, so this drops only their shells. A block
  // of 512 links keeps 256, and the new block starts 256 rows after this one.
  full.erase(half, full.end());
  const int second_start = starts_[block] + static_cast<int>(full.size());
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(second));
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(block) + 1, second_start);
}

void TSortedLinks::Remove(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, count_ - 1);
  // Going from the last row down keeps the numbers of the rows still to be removed unchanged.
  for (int row = last; row >= first; --row) {
    const auto [block, offset] = Locate(row);
    auto& links = blocks_[block];
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(offset));
    --count_;
    if (links.empty()) {
      // An emptied block must go at once, because SortedPlace calls front() on the blocks it
      // probes. The block that followed now has this index, so renumbering begins here and not one
      // further on.
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
      starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(block));
      RenumberFrom(block);
    } else {
      RenumberFrom(block + 1);
    }
  }
}

void TSortedLinks::RenumberFrom(size_t block) {
  for (; block < blocks_.size(); ++block) {
    starts_[block] =
        block == 0 ? 0 : starts_[block - 1] + static_cast<int>(blocks_[block - 1].size());
  }
}

void TSortedLinks::Clear() {
  blocks_.clear();
  starts_.clear();
  count_ = 0;
}

}  // namespace quorvane
