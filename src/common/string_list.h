// The ordered list of texts used throughout the core: list box items, lines of a page,
// the parameters of an address. Indexes are 0-based.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The list's index error, "List index out of bounds (%d)".
class EListError : public std::runtime_error {
 public:
  explicit EListError(int index);
};

class TStringList {
 public:
  TStringList() = default;
  explicit TStringList(std::vector<std::string> items) : items_(std::move(items)) {}

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  // Throws EListError when index is outside the list.
  const std::string& Get(int index) const;
  void Put(int index, std::string text);
  void Delete(int index);
  void Insert(int index, std::string text);  // index may equal Count()

  void Add(std::string text) { items_.push_back(std::move(text)); }
  void Clear() { items_.clear(); }

  // Every item followed by CR LF.
  std::string Text() const;
  // Replaces the items by the lines of text: breaks are CR LF, a lone CR or a lone LF and are
  // dropped; a zero byte ends the text; a last line without a break counts.
  void SetText(std::string_view text);

  // Name=value access: the name is the text before the first "=", matched without regard to
  // case; the first matching item counts.
  int IndexOfName(std::string_view name) const;
  // The value of the first item named name, or the empty text.
  std::string Value(std::string_view name) const;
  // Replaces the first item named name in its place, appends when none matches, and deletes
  // the item when value is empty.
  void SetValue(std::string_view name, std::string_view value);

  const std::vector<std::string>& Items() const { return items_; }
  std::vector<std::string>& Items() { return items_; }

 private:
  void CheckIndex(int index, int limit) const;

  std::vector<std::string> items_;
};

}  // namespace quorvane
