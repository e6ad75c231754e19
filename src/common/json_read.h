// The one way the program reads JSON handed to it by others (a search engine's answer, the
// JSON inside a page's attribute, a browser's session store): nlohmann-json's parser behind a
// bound on nesting. The parser itself keeps its own stack, but a value's copy, comparison and
// printing recurse once per level: a text of a few hundred KB of "[" would overflow any
// thread's stack there. Never throws but std::bad_alloc; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quorvane {

// The deepest nesting of arrays and objects a JSON text may have to be read. No answer of a
// search engine nor a browser's session comes near it (the recorded ones nest 3 to 7 levels);
// a value this deep is copied, compared and printed in about 80 KiB of stack (g++ -O2; 430 KiB
// unoptimised), inside a download worker's 512 KiB.
inline constexpr std::size_t kMaxJsonNesting = 512;

// True when the arrays and objects of text nest at most limit deep ("[]" is 1 deep, "[{}]" 2),
// counting the brackets outside JSON strings in one pass that stops at the first one past the
// limit. On text that is JSON up to some point the count up to there is the parser's, so a text
// it passes never takes the parser deeper than limit.
bool JsonNestsWithin(std::string_view text, std::size_t limit = kMaxJsonNesting);

// The JSON value of text, or a discarded value (is_discarded()) when text is no JSON or nests
// deeper than kMaxJsonNesting; the deep text is refused before it is parsed. keep is the
// parser's callback (nlohmann::json::parser_callback_t: what to keep of the values as they are
// read), none when empty.
nlohmann::json ReadJson(std::string_view text,
                        const nlohmann::json::parser_callback_t& keep = nullptr);

// The member key of object; a null value when object is no object or has no such member.
const nlohmann::json& JsonMember(const nlohmann::json& object, std::string_view key);

}  // namespace quorvane
