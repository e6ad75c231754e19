// Yandex's image search as it answers since 2024: the results as JSON in the HTML-escaped
// "data-state" attribute of its <div class="Root">, in the page and in the "html" of its JSON
// answer's blocks alike. Pure text work; any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "search/engines.h"

namespace quorvane {

// The results of a tag text of the scanner that carries a data-state whose JSON holds
// initialState.serpList.items.entities: for each entity in order, its full-size picture
// ("origUrl"; without one the largest by width × height of viewerData.dups[] and
// viewerData.preview[]; never the thumbnail "image") and its page ("snippet.url"). nullopt when
// the tag has no such data-state. Never throws but std::bad_alloc.
std::optional<std::vector<TEngineResult>> YandexStateResults(std::string_view tag);

// True when text is Yandex's JSON answer that asks for a CAPTCHA ({"type":"captcha",…}).
bool IsYandexCaptchaAnswer(std::string_view text);

}  // namespace quorvane
