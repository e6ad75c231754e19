#include "search/yandex_state.h"

#include <cstdint>

#include "common/json_read.h"
#include "common/text.h"
#include "search/engine_json.h"

namespace quorvane {
namespace {

using nlohmann::json;

// The member at key of an object; a null value when object is none or has no such member.
const json& MemberAt(const json& object, std::string_view key) {
  static const json kNone;
  if (!object.is_object()) return kNone;
  const auto found = object.find(key);
  return found == object.end() ? kNone : *found;
}

// A number member as a size; 0 when it is missing, no number or not positive.
double SizeAt(const json& object, std::string_view key) {
  const json& value = MemberAt(object, key);
  if (!value.is_number()) return 0;
  const double size = value.get<double>();
  return size > 0 ? size : 0;
}

// The largest picture of the entity's viewer copies: by width × height, the first on a tie.
std::string LargestCopy(const json& entity) {
  const json& viewer = MemberAt(entity, "viewerData");
  std::string best;
  double best_area = -1;
  for (const std::string_view list : {"dups", "preview"}) {
    const json& copies = MemberAt(viewer, list);
    if (!copies.is_array()) continue;
    for (const json& copy : copies) {
      const std::string url = JsonStringAt(copy, "url");
      if (url.empty()) continue;
      const double area = SizeAt(copy, "w") * SizeAt(copy, "h");
      if (area > best_area) {
        best = url;
        best_area = area;
      }
    }
  }
  return best;
}

}  // namespace

std::optional<std::vector<TEngineResult>> YandexStateResults(std::string_view tag) {
  const std::optional<std::string> state = TagAttribute(tag, "data-state");
  if (!state) return std::nullopt;
  const json document = ReadJson(*state);
  const json& entities = MemberAt(
      MemberAt(MemberAt(MemberAt(document, "initialState"), "serpList"), "items"), "entities");
  if (!entities.is_object()) return std::nullopt;
  std::vector<TEngineResult> results;
  for (const auto& [id, entity] : entities.items()) {
    TEngineResult result;
    result.image = JsonStringAt(entity, "origUrl");
    if (result.image.empty()) result.image = LargestCopy(entity);
    result.page = JsonStringAt(MemberAt(entity, "snippet"), "url");
    results.push_back(std::move(result));
  }
  return results;
}

bool IsYandexCaptchaAnswer(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (!trimmed.starts_with('{') || trimmed.find("captcha") == std::string_view::npos) return false;
  return JsonStringAt(ReadJson(trimmed), "type") == "captcha";
}

}  // namespace quorvane
