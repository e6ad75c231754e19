/*
 * Tests a name against a format list by looking for its lower-cased extension inside the list's
 * text.
 */
#include "common/image_format.h"

#include "common/text.h"

namespace quorvane {

std::string FileExtension(std::string_view name) {
  // Finds whichever separator comes last: in "a.b\c" that is the backslash, so the result is
  // empty.
  const size_t last = name.find_last_of(".\\:");
  if (last == std::string_view::npos || name[last] != '.') return {};
  return std::string(name.substr(last));
}

bool MatchesFormatList(std::string_view name, std::string_view format_list) {
  const std::string extension = AsciiLower(FileExtension(name));
  if (extension.empty()) return false;
  return format_list == kEveryFormat || format_list.find(extension) != std::string_view::npos;
}

}  // namespace quorvane
