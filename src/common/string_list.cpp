/*
 * Keeps the items in one vector and offers them by index, as one text with line breaks, or as
 * name=value entries. Access by index passes CheckIndex before the vector is touched, so a bad
 * index throws and leaves the list as it was. Value and SetValue both find their item through
 * IndexOfName, so they agree on which of several equal names counts.
 */
#include "common/string_list.h"

#include <cstring>

#include "common/text.h"

namespace quorvane {

EListError::EListError(int index)
    : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}

// limit is one past the largest index allowed. Insert passes Count() + 1, so in a list of three,
// index 3 appends and 4 throws.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit) throw EListError(index);
}

const std::string& TStringList::Get(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string text) {
  CheckIndex(index, Count());
  items_[static_cast<size_t>(index)] = std::move(text);
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  items_.erase(items_.begin() + index);
}

void TStringList::Insert(int index, std::string text) {
  CheckIndex(index, Count() + 1);
  items_.insert(items_.begin() + index, std::move(text));
}

std::string TStringList::Text() const {
  std::string out;
  size_t size = 0;
  for (const auto& item : items_) size += item.size() + 2;
  out.reserve(size);
  for (const auto& item : items_) {
    out += item;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  items_.clear();
  if (const void* zero = std::memchr(text.data(), '\0', text.size())) {
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    // Two breaks in a row give an empty item, but a break at the very end adds none: "a\n\nb\n"
    // gives "a", "" and "b".
    items_.emplace_back(text.substr(start, end - start));
    if (end == text.size()) break;
    // Only CR before LF makes one break; LF before CR is two, with an empty item between.
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
  }
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string_view item = items_[i];
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos && EqualsNoCase(item.substr(0, eq), name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string TStringList::Value(std::string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::string& item = items_[static_cast<size_t>(index)];
  // IndexOfName returns only items with a "=", so find succeeds here. The first one splits:
  // "a=b=c" has the value "b=c".
  return item.substr(item.find('=') + 1);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string entry = std::string(name) + "=" + std::string(value);
  if (index >= 0) {
    items_[static_cast<size_t>(index)] = std::move(entry);
  } else {
    items_.push_back(std::move(entry));
  }
}

}  // namespace quorvane
