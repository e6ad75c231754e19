#include "download/batch_names.h"

#include "common/folder_files.h"
#include "common/text.h"
#include "search/address_parts.h"

namespace quorvane {
namespace {

constexpr std::string_view kNameSeparators = "/\\:";
constexpr size_t kLongestName = 32;
constexpr size_t kCutNameLength = 33;

std::string CutName(std::string_view name) {
  if (name.size() > kLongestName) name = name.substr(name.size() - kCutNameLength);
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

}  // namespace quorvane
