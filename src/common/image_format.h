// The image-format test shared by the link search and the download batch: a name passes when
// its lower-cased extension occurs in the user's "Image formats" text.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The extension of name, its dot included: the text from the last ".", "\" or ":" when that
// character is a "."; empty otherwise. "/" is deliberately not a separator, so in an address
// the extension runs on across "/" and the query ("pics/cat.jpg?w=200" gives ".jpg?w=200").
// Never throws; any thread.
std::string FileExtension(std::string_view name);

// The format list that passes every name with an extension: what the command line's "*" and
// "all" give. It begins with a zero byte, which no typed field or settings line holds, so no
// list the window can hold means it.
inline constexpr std::string_view kEveryFormat{"\0*", 2};

// True when the extension of name, with A-Z lowered, is not empty and occurs anywhere in
// format_list as a run of bytes, or when format_list is kEveryFormat. The list is neither lowered
// nor split into entries on purpose:
// ".jp" matches a list holding ".jpg", and entries typed in capitals never match.
// Never throws; any thread.
bool MatchesFormatList(std::string_view name, std::string_view format_list);

}  // namespace quorvane
