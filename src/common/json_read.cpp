/*
 * Bounds the nesting of a JSON text with a cheap scan before the parser builds values from it, and
 * looks up members without throwing.
 */
#include "common/json_read.h"

namespace quorvane {

bool JsonNestsWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote or a backslash too
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above 0, since a stray closing bracket would make the unsigned count wrap.
      --depth;
    }
  }
  return true;
}

nlohmann::json ReadJson(std::string_view text, const nlohmann::json::parser_callback_t& keep) {
  if (!JsonNestsWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), keep, /*allow_exceptions=*/false);
}

const nlohmann::json& JsonMember(const nlohmann::json& object, std::string_view key) {
  // The static null lets a reference be returned for a missing member too; a found member's
  // reference lives only as long as object does.
  static const nlohmann::json kNone;
  if (!object.is_object()) return kNone;
  const auto found = object.find(key);
  return found == object.end() ? kNone : *found;
}

}  // namespace quorvane
