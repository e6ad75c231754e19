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

// The length of the well-formed UTF-8 character text begins with (no overlong form, surrogate
// or code point past U+10FFFF, as a file name's reader such as Qt accepts it); 0 when there is
// none there.
size_t CharacterLength(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continues = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continues(1, low, high) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// name with each byte that is no part of a well-formed UTF-8 character written as "%XX", as an
// address writes it: a name the window can show, open and trash.
std::string WholeCharacters(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string kept;
  kept.reserve(name.size());
  while (!name.empty()) {
    size_t length = CharacterLength(name);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(name.front());
      kept += '%';
      kept += kHex[byte >> 4];
      kept += kHex[byte & 0xF];
      length = 1;
    } else {
      kept.append(name.substr(0, length));
    }
    name.remove_prefix(length);
  }
  return kept;
}

// The name in whole characters (WholeCharacters); one longer than kLongestName bytes keeps its
// last kCutNameLength bytes less the continuation bytes at the cut's start: the longest tail of
// whole characters.
std::string CutName(std::string_view raw) {
  std::string name = WholeCharacters(raw);
  if (name.size() <= kLongestName) return name;
  size_t start = name.size() - kCutNameLength;
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
  return name.substr(start);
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
