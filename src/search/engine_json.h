// The JSON reading the engines' readers share: one parse for every engine's answer, so each
// reader gets the same limits. Pure text work; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvane {

// A JSON document, or a discarded value when the text is none (or is refused). Never throws
// but std::bad_alloc.
nlohmann::json ParseEngineJson(std::string_view text);

// The string at key of an object; empty when it is missing or no string.
std::string JsonStringAt(const nlohmann::json& object, std::string_view key);

}  // namespace quorvane
