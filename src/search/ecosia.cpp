/*
 * Recognises Ecosia's hosts and gathers its image results from a stream of tags. TakeTag fills one
 * open result from the links it meets, and End hands it over and clears the state. Finish has to
 * follow the last tag, or a result still open is not delivered.
 */
#include "search/ecosia.h"

#include <string>
#include <utility>

#include "common/text.h"

namespace quorvane {

bool IsEcosiaHost(std::string_view host) {
  const std::string lowered = AsciiLower(host);
  // The leading "." keeps out a host such as "notecosia.org".
  return lowered == "ecosia.org" || lowered.ends_with(".ecosia.org");
}

void TEcosiaResultReader::End(std::vector<TEngineResult>& results) {
  if (has_image_ || has_page_) results.push_back(std::move(open_));
  // A moved-from result has unspecified content, so it is reset before the next one.
  open_ = {};
  has_image_ = false;
  has_page_ = false;
}

void TEcosiaResultReader::TakeTag(std::string_view tag, std::vector<TEngineResult>& results) {
  const std::string_view name = TagNameAsWritten(tag);
  if (EqualsNoCase(name, "/article")) {
    End(results);
    return;
  }
  if (EqualsNoCase(name, "article")) {
    if (TagHasClass(tag, "image-result")) End(results);
    return;
  }
  if (!EqualsNoCase(name, "a")) return;
  if (TagHasClass(tag, "image-result__link")) {
    if (has_image_) End(results);
    open_.image = TagAttribute(tag, "href").value_or("");
    has_image_ = true;
  } else if (TagHasClass(tag, "image-result__details-link") && !has_page_) {
    open_.page = TagAttribute(tag, "href").value_or("");
    has_page_ = true;
  }
}

void TEcosiaResultReader::Finish(std::vector<TEngineResult>& results) { End(results); }

}  // namespace quorvane
