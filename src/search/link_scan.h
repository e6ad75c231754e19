// The rule every front end applies to the tags of a result page: cut the image link, test it
// against the format list, count what was kept and what the list left out. The order the links
// are listed in (LinkBefore, SortLinks) comes with it from link_order.h.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "search/link_order.h"

namespace quorvane {

// What the scan of one run made of the tags it met. The refused links are counted by the
// extension the user sees: ".webp", "none" for a link without one, ".jpg?..." for an extension
// followed by a query.
struct TLinkScanCounts {
  int result_tags = 0;  // tags holding "?imgurl="
  int accepted = 0;     // links that passed the format list
  std::map<std::string, int> refused;
  // Links left out because they held a control character (HoldsControlCharacter): a line break
  // would make two lines of one link, an escape would drive the terminal that shows it.
  int control = 0;

  int Refused() const;
};

// The image link of tag when it is not empty, holds no control character and passes format_list
// (MatchesFormatList), else the empty text; counts the tag in counts either way. Never throws but
// std::bad_alloc; any thread.
std::string TakeImageLink(std::string_view tag, std::string_view format_list,
                          TLinkScanCounts& counts);

// The rule for the full-size address of an engine's result (any result that is not one of the
// "?imgurl=" links above): counted as a result tag; kept only when it is an http(s) address whose
// path's last segment passes format_list (the query and fragment left out, so
// "https://a.example/cat.jpg?w=800" counts as ".jpg"); refused ones counted by that extension,
// those holding a control character apart.
// Returns the address, or the empty text when it is not kept. Never throws but std::bad_alloc.
std::string TakeEngineLink(std::string_view image, std::string_view format_list,
                           TLinkScanCounts& counts);

// How a refused link's extension is shown: lowered, "none" when it has none or it runs on
// across a "/", cut after a "?" or "#" with "..." added. Never throws but std::bad_alloc.
std::string ExtensionLabel(std::string_view link);

// "12 links left out by the format list: .webp 10, none 2": the most frequent extensions first,
// at most six named. Empty when nothing was refused.
std::string RefusedSummary(const TLinkScanCounts& counts);

// "2 links held control characters and were left out"; empty when none did.
std::string ControlSummary(const TLinkScanCounts& counts);

// The extensions part of that summary: ".webp 10, none 2".
std::string RefusedExtensions(const TLinkScanCounts& counts);

// The image links of one result page in page order: its text cut into lines as the window cuts
// it, scanned by THTMLParser, every tag through TakeImageLink. Counts go to counts. The window
// runs the same steps through its own HTMLParser1, keeping itself live between tags.
// Throws std::bad_alloc only. Any thread.
std::vector<std::string> CollectImageLinks(std::string_view page_text, std::string_view format_list,
                                           TLinkScanCounts& counts);

}  // namespace quorvane
