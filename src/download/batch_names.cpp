#include "download/batch_names.h"

#include "common/folder_files.h"
#include "common/text.h"

namespace quorvane {
namespace {

constexpr std::string_view kNameSeparators = "/\\:";
constexpr size_t kLongestName = 32;
constexpr size_t kCutNameLength = 33;

}  // namespace

std::string TargetName(std::string_view link) {
  const size_t separator = link.find_last_of(kNameSeparators);
  std::string_view name = separator == std::string_view::npos ? link : link.substr(separator + 1);
  if (name.size() > kLongestName) name = name.substr(name.size() - kCutNameLength);
  return std::string(name);
}

std::string TargetPath(std::string_view folder, int number, std::string_view link) {
  return FolderEntryPath(folder, std::to_string(number) + "_" + TargetName(link));
}

}  // namespace quorvane
