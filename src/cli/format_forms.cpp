/*
 * Splits a text into lowered words, strips each one's leading "*." or "." and joins the rest as
 * "*." entries; the first bad word ends the work with an error and no list.
 */
#include "cli/format_forms.h"

#include <vector>

#include "common/image_format.h"
#include "common/text.h"

namespace quorvane::cli {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }

// Capitals are absent because WrittenFormats lowers each word before testing it.
bool IsExtensionCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

}  // namespace

TFormatList WrittenFormats(std::string_view written) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < written.size()) {
    while (i < written.size() && IsSeparator(written[i])) ++i;
    const size_t start = i;
    while (i < written.size() && !IsSeparator(written[i])) ++i;
    // Separators at the end of the text leave i equal to start, which would otherwise add an empty
    // word.
    if (i > start) words.push_back(AsciiLower(written.substr(start, i - start)));
  }
  if (words.empty()) return {{}, "no image format given (for example: jpg png)"};
  TFormatList result;
  for (const std::string& word : words) {
    // Words are judged in order: "all a/b" gives every format, "a/b all" an error.
    if (word == "*" || word == "*.*" || word == "all") return {std::string(kEveryFormat), {}};
    std::string_view extension = word;
    if (extension.substr(0, 2) == "*.") {
      extension.remove_prefix(2);
    } else if (extension.substr(0, 1) == ".") {
      extension.remove_prefix(1);
    }
    // A bare "." or "*." has nothing left here and is refused.
    bool plain = !extension.empty();
    for (const char c : extension) plain = plain && IsExtensionCharacter(c);
    if (!plain) {
      return {{}, PrintableText(word) + " is no file extension (for example: jpg, *.png, .webp)"};
    }
    if (!result.list.empty()) result.list += ' ';
    result.list += "*.";
    result.list += extension;
  }
  return result;
}

}  // namespace quorvane::cli
