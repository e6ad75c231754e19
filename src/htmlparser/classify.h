// Filing of the tags the HTML parser hands on: the link of an "A" tag by resource type and kind
// of address, "IMG" and "FRAME" sources, and the keyword and description of "META" tags.
// Called by THTMLParser from inside a scan; none of them throws (beyond std::bad_alloc).
#pragma once

#include <string>
#include <string_view>

#include "htmlparser/parsed.h"

namespace quorvane {

// The link of an "A" tag text as the page writes it (the "href" value).
std::string LinkOfTag(std::string_view tag);

// Files `link` into the pair its extension names (if any) and into the list of its kind of
// address. Returns true when the address is of none of the listed kinds (it has "://" but is not
// "MAILTO:", "FTP://" or "HTTP://"): the caller then raises OnFoundHyperlink. Does not add to
// Hyperlinks, which the caller does last.
bool FileLinkByTypeAndKind(TParsed& parsed, const std::string& link);

// Adds the "src" value of an "IMG" tag text to Images, even when it is empty.
void FileImageSource(TParsed& parsed, std::string_view tag);

// Adds the "src" value of a "FRAME" tag text to FramePages, even when it is empty.
void FileFrameSource(TParsed& parsed, std::string_view tag);

// Sets Keyword or Description from a "META" tag text named exactly "keyword" or "description"
// (any letter case); other names change nothing.
void FileMeta(TParsed& parsed, std::string_view tag);

}  // namespace quorvane
