// libFuzzer target for the image link cut and the image-format test: any tag text and any
// "Image formats" text. Each result is compared with a plain model written from the rules
// (1-based positions and a cut that stops at the end of the tag, as the rules state them), and
// both texts sit in buffers of exactly their size, so a read past either end is caught.
// Built and run by scripts/fuzz (clang++, -fsanitize=fuzzer,address,undefined).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/image_format.h"
#include "fuzz_support.h"
#include "search/image_link.h"

namespace {

using quorvane::fuzz::Check;
using quorvane::fuzz::TExactBytes;

// The 1-based position of the first occurrence of what in text; 0 when absent or empty.
std::int64_t Pos(std::string_view what, std::string_view text) {
  if (what.empty() || what.size() > text.size()) return 0;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
    if (text.compare(i, what.size(), what) == 0) return static_cast<std::int64_t>(i) + 1;
  }
  return 0;
}

// The part of text from 1-based index with count characters: nothing for a count below 1 or an
// index behind the end, cut at the end of text.
std::string Copy(std::string_view text, std::int64_t index, std::int64_t count) {
  if (count < 1 || index < 1 || index > static_cast<std::int64_t>(text.size())) return {};
  const std::int64_t available = static_cast<std::int64_t>(text.size()) - index + 1;
  return std::string(text.substr(static_cast<std::size_t>(index - 1),
                                 static_cast<std::size_t>(count < available ? count : available)));
}

std::string ModelCut(std::string_view tag) {
  const std::int64_t p = Pos("?imgurl=", tag);
  if (p == 0) return {};
  const std::int64_t q = Pos("imgrefurl", tag);
  return Copy(tag, p + 8, q - p - 13);
}

std::string ModelExtension(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == '\\' || c == ':') return {};
    if (c == '.') return std::string(name.substr(i - 1));
  }
  return {};
}

bool ModelMatches(std::string_view name, std::string_view formats) {
  std::string extension = ModelExtension(name);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The command line's "*" and "all": every name with an extension.
  if (formats == quorvane::kEveryFormat) return !extension.empty();
  return Pos(extension, formats) > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const TExactBytes tag_bytes(input.ConsumeRandomLengthString(4096));
  const TExactBytes formats_bytes(input.ConsumeRemainingBytesAsString());
  const std::string_view tag = tag_bytes.View();
  const std::string_view formats = formats_bytes.View();

  const std::string link = quorvane::CutImageLink(tag);
  Check(link == ModelCut(tag), "the cut link is the model's", tag);
  if (!link.empty()) {
    // The link stands right after the first "?imgurl=" of the tag.
    const std::size_t begin =
        tag.find(quorvane::kImageUrlMarker) + quorvane::kImageUrlMarker.size();
    Check(tag.substr(begin, link.size()) == link, "the link is the tag's own text", tag);
  }

  // The format test, on the cut link as the search applies it and on the whole tag.
  for (const std::string_view name : {std::string_view(link), tag}) {
    const std::string extension = quorvane::FileExtension(name);
    Check(extension == ModelExtension(name), "the extension is the model's", name);
    Check(extension.empty() || (extension.front() == '.' && name.ends_with(extension)),
          "the extension is a tail of the name from a dot", name);
    Check(quorvane::MatchesFormatList(name, formats) == ModelMatches(name, formats),
          "the format test is the model's", name);
  }
  return 0;
}
