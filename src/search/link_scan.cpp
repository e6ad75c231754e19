/*
 * Turns the tags of a result page into image links and keeps the tally the summaries are worded
 * from. CollectImageLinks passes the tags its parser reports to TakeImageLink, while
 * TakeEngineLink tests an address that is already cut out. Both add to the caller's counts, which
 * are not reset here, so one object can add up several pages.
 */
#include "search/link_scan.h"

#include <algorithm>
#include <utility>

#include "common/image_format.h"
#include "common/text.h"
#include "htmlparser/html_parser.h"
#include "search/address_parts.h"
#include "search/image_link.h"

namespace quorvane {
namespace {

constexpr size_t kNamedExtensions = 6;
constexpr std::string_view kNoExtension = "none";

}  // namespace

int TLinkScanCounts::Refused() const {
  int total = 0;
  for (const auto& [label, count] : refused) total += count;
  return total;
}

std::string TakeImageLink(std::string_view tag, std::string_view format_list,
                          TLinkScanCounts& counts) {
  if (tag.find(kImageUrlMarker) == std::string_view::npos) return {};
  ++counts.result_tags;
  std::string link = CutImageLink(tag);
  // Such a tag stays in result_tags alone, so that count can exceed accepted, refused and control
  // together.
  if (link.empty()) return {};
  if (HoldsControlCharacter(link)) {
    ++counts.control;
    return {};
  }
  if (!MatchesFormatList(link, format_list)) {
    ++counts.refused[ExtensionLabel(link)];
    return {};
  }
  ++counts.accepted;
  return link;
}

std::string TakeEngineLink(std::string_view image, std::string_view format_list,
                           TLinkScanCounts& counts) {
  ++counts.result_tags;
  if (!IsHttpAddress(image)) return {};
  if (HoldsControlCharacter(image)) {
    ++counts.control;
    return {};
  }
  const std::string_view name = PathName(image);
  if (!MatchesFormatList(name, format_list)) {
    ++counts.refused[ExtensionLabel(name)];
    return {};
  }
  ++counts.accepted;
  return std::string(image);
}

std::string ExtensionLabel(std::string_view link) {
  std::string extension = AsciiLower(FileExtension(link));
  if (extension.empty() || extension.find('/') != std::string::npos) {
    return std::string(kNoExtension);
  }
  // For ".jpg?w=800" query is 4: five characters are kept and the label becomes ".jpg?...", so
  // links that differ only in their query share one count.
  if (const size_t query = extension.find_first_of("?#"); query != std::string::npos) {
    extension.resize(query + 1);
    extension += "...";
  }
  return extension;
}

std::string RefusedSummary(const TLinkScanCounts& counts) {
  const int total = counts.Refused();
  if (total == 0) return {};
  return std::to_string(total) + (total == 1 ? " link" : " links") +
         " left out by the format list: " + RefusedExtensions(counts);
}

std::string ControlSummary(const TLinkScanCounts& counts) {
  if (counts.control == 0) return {};
  return std::to_string(counts.control) +
         (counts.control == 1 ? " link held a control character and was left out"
                              : " links held control characters and were left out");
}

std::string RefusedExtensions(const TLinkScanCounts& counts) {
  std::vector<std::pair<std::string, int>> labels(counts.refused.begin(), counts.refused.end());
  // The map hands over its labels in alphabetical order and the stable sort keeps that order among
  // equal counts: ".png 3" comes before ".webp 3".
  std::stable_sort(labels.begin(), labels.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string summary;
  for (size_t i = 0; i < labels.size() && i < kNamedExtensions; ++i) {
    if (i > 0) summary += ", ";
    summary += labels[i].first + " " + std::to_string(labels[i].second);
  }
  // A seventh label shows only as "...", though the total in RefusedSummary still includes its
  // links.
  if (labels.size() > kNamedExtensions) summary += ", ...";
  return summary;
}

std::vector<std::string> CollectImageLinks(std::string_view page_text, std::string_view format_list,
                                           TLinkScanCounts& counts) {
  std::vector<std::string> links;
  THTMLParser parser;
  parser.HTML().SetText(page_text);
  // Must be set before Execute, which calls it for the tags it finds; it fills links and counts by
  // reference.
  parser.OnFoundTag = [&](THTMLParser&, std::string_view tag) {
    if (std::string link = TakeImageLink(tag, format_list, counts); !link.empty()) {
      links.push_back(std::move(link));
    }
  };
  parser.Execute();
  return links;
}

}  // namespace quorvane
