// JSON helpers the engines' readers share; each reads its answer with ReadJson
// (common/json_read.h), so every one gets the same bound on nesting. Pure text work; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvane {

// The string at key of an object; empty when it is missing or no string.
std::string JsonStringAt(const nlohmann::json& object, std::string_view key);

}  // namespace quorvane
