// Text helpers of the HTML parser: attribute lookup in a tag text and the split of an address
// into protocol, path, file name and parameters. Plain functions of bytes; any input is valid.
// None of them throws (beyond std::bad_alloc) and all may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The attribute text of `name` in `tag`: from the first case-insensitive occurrence of `name`
// (anywhere, even inside a longer name or a value) through the first blank outside double quotes,
// the first ">" or the last character, whichever comes first. Empty when `name` does not occur or
// is empty. The result is a view into `tag`.
std::string_view GetAttribute(std::string_view tag, std::string_view name);

// The value of an attribute text: what follows its first "=" (all of it without "="), cut by
// TextAfterChar at the double quote. An unquoted value keeps the blank or ">" that ended it.
// The result is a view into `attribute`.
std::string_view GetAttrValue(std::string_view attribute);

// The characters after the first `c` in `text` up to the next `c` (or the end); all of `text`
// when it has no `c`. The result is a view into `text`.
std::string_view TextAfterChar(std::string_view text, char c);

struct TURLParts {
  std::string protocol;
  std::string path;
  std::string file_name;
  std::string parameters;
};

// Splits an address into protocol (text before "://", "MAILTO:", or "http"), path (every part up
// to the last "/", the query included, and a last part without "." with a "/" added), file name
// and parameters (the last part split at its first "?"). All four are empty for an empty address.
TURLParts SplitURL(std::string_view url);

// The file name SplitURL gives for the upper-cased `url`, in the letter case of `url` (a view
// into it). Spares the link classification an upper-cased copy of every link.
std::string_view URLFileName(std::string_view url);

// The extension of a file name: from its last "." to the end, or empty when there is no "." or
// a "\" or ":" follows the last one. A view into `file_name`.
std::string_view FileNameExtension(std::string_view file_name);

// Case-insensitive (ASCII letters only) search; npos when `needle` is empty or absent.
size_t FindNoCase(std::string_view text, std::string_view needle);
inline bool ContainsNoCase(std::string_view text, std::string_view needle) {
  return FindNoCase(text, needle) != std::string_view::npos;
}

}  // namespace quorvane
