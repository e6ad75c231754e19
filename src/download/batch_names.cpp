#include "download/batch_names.h"

#include <algorithm>
#include <iterator>

#include "common/folder_files.h"
#include "common/text.h"
#include "search/address_parts.h"

namespace quorvane {
namespace {

constexpr std::string_view kNameSeparators = "/\\:";
constexpr size_t kLongestName = 32;
constexpr size_t kCutNameLength = 33;

// Other spellings of the extensions SniffContent gives.
bool SameType(std::string_view a, std::string_view b) {
  static constexpr std::string_view kAliases[][4] = {
      {".jpg", ".jpeg", ".jpe", ".jfif"},
      {".tif", ".tiff", "", ""},
      {".heic", ".heif", ".heics", ""},
  };
  if (a == b) return true;
  for (const auto& row : kAliases) {
    const auto holds = [&row](std::string_view e) {
      return !e.empty() && std::find(std::begin(row), std::end(row), e) != std::end(row);
    };
    if (holds(a) && holds(b)) return true;
  }
  return false;
}

bool IsShortExtension(std::string_view extension) {
  if (extension.size() < 2 || extension.size() > 6) return false;  // the dot and 1..5 more
  return std::all_of(extension.begin() + 1, extension.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// A UTF-8 character holds at most this many continuation bytes (10xxxxxx) after its first.
constexpr size_t kMostContinuationBytes = 3;

// A name longer than kLongestName bytes keeps its last kCutNameLength bytes, less the
// continuation bytes at the cut's start: the longest tail of whole characters, so that the name
// stays valid UTF-8 when it was. At most kMostContinuationBytes go, so a name that is no UTF-8
// (a run of such bytes) still keeps a tail.
std::string CutName(std::string_view name) {
  if (name.size() <= kLongestName) return std::string(name);
  name = name.substr(name.size() - kCutNameLength);
  for (size_t dropped = 0; dropped < kMostContinuationBytes && !name.empty() &&
                           (static_cast<unsigned char>(name.front()) & 0xC0) == 0x80;
       ++dropped) {
    name.remove_prefix(1);
  }
  return std::string(name);
}

}  // namespace

std::string TargetName(std::string_view link) {
  const size_t separator = link.find_last_of(kNameSeparators);
  return CutName(separator == std::string_view::npos ? link : link.substr(separator + 1));
}

std::string PathTargetName(std::string_view address) {
  // A "\" or ":" inside the segment would lead the file out of its folder or name a stream.
  std::string_view name = PathName(address);
  if (const size_t separator = name.find_last_of(kNameSeparators);
      separator != std::string_view::npos) {
    name = name.substr(separator + 1);
  }
  return CutName(name);
}

std::string TargetPath(std::string_view folder, int number, std::string_view link, bool by_path) {
  return FolderEntryPath(
      folder, std::to_string(number) + "_" + (by_path ? PathTargetName(link) : TargetName(link)));
}

std::string ContentNamedPath(std::string_view path, std::string_view extension) {
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot that starts the name begins no extension.
  if (dot == std::string_view::npos || dot <= name_start) dot = path.size();
  const std::string own = AsciiLower(path.substr(dot));
  if (SameType(own, AsciiLower(extension))) return std::string(path);
  const std::string_view kept = IsShortExtension(own) ? path.substr(0, dot) : path;
  return std::string(kept) + std::string(extension);
}

}  // namespace quorvane
