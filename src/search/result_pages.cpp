#include "search/result_pages.h"

#include "common/text.h"

namespace quorvane {
namespace {

// Blanks and control characters, not the zero byte (which ends the text before it is seen).
bool IsSeparatorBlank(unsigned char c) { return c >= 1 && c <= 32; }

// Reads a quoted item starting at the opening quote at text[pos]. Leaves pos after the closing
// quote, or at the end of the text when the quote is never closed; then the item is the rest
// of the text less its last character.
std::string ReadQuoted(std::string_view text, size_t& pos, char quote) {
  std::string item;
  size_t i = pos + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        item += quote;
        i += 2;
        continue;
      }
      pos = i + 1;
      return item;
    }
    item += text[i];
    ++i;
  }
  pos = text.size();
  if (!item.empty()) item.pop_back();
  return item;
}

}  // namespace

TStringList SplitDelimited(std::string_view text, char delimiter, char quote) {
  // A zero byte ends the text: read past it, the loop below would add empty items forever.
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos) {
    text = text.substr(0, zero);
  }
  TStringList items;
  size_t pos = 0;
  const auto skip_blanks = [&] {
    while (pos < text.size() && IsSeparatorBlank(static_cast<unsigned char>(text[pos]))) ++pos;
  };
  skip_blanks();
  while (pos < text.size()) {
    if (text[pos] == quote) {
      items.Add(ReadQuoted(text, pos, quote));
    } else {
      const size_t begin = pos;
      while (pos < text.size() && static_cast<unsigned char>(text[pos]) > 32 &&
             text[pos] != delimiter) {
        ++pos;
      }
      items.Add(std::string(text.substr(begin, pos - begin)));
    }
    skip_blanks();
    if (pos < text.size() && text[pos] == delimiter) {
      if (pos + 1 == text.size()) items.Add({});
      ++pos;
      skip_blanks();
    }
  }
  return items;
}

std::string JoinParameters(const TStringList& parameters) {
  std::string address;
  for (int i = 0; i < parameters.Count(); ++i) {
    if (i > 0) address += '&';
    address += parameters.Get(i);
  }
  return address;
}

bool CompleteStartDetail(std::string& address) {
  if (address.find(kStartMarker) != std::string::npos) return false;
  address += kStartCompletion;
  return true;
}

std::string AdvancedPageAddress(std::string_view address, std::int32_t advance) {
  TStringList parameters = SplitDelimited(address);
  const std::string value = parameters.Value(kStartName);
  const std::optional<std::int32_t> start = ParseInt32(value);
  if (!start) throw EConvertError("'" + value + "' is not a valid integer value");
  // Two's-complement wrap at the top of the range, done in unsigned arithmetic.
  const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(*start) +
                                              static_cast<std::uint32_t>(advance));
  parameters.SetValue(kStartName, std::to_string(next));
  return JoinParameters(parameters);
}

std::string FirstPageAddress(std::string_view address) { return AdvancedPageAddress(address, 0); }

std::string NextPageAddress(std::string_view address) {
  return AdvancedPageAddress(address, kPageStep);
}

}  // namespace quorvane
