// The results of one engine's page read tag by tag, for every engine alike: most engines hold a
// result in one tag (EngineResultsOfTag), Ecosia's spans several (TEcosiaResultReader). Pure
// text work; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "search/ecosia.h"
#include "search/engines.h"

namespace quorvane {

class TEngineTagReader {
 public:
  explicit TEngineTagReader(const TSearchEngine& engine) : engine_(&engine) {}
  // The results a tag of the page ends, in page order.
  std::vector<TEngineResult> TakeTag(std::string_view tag);
  // The page's end: the results still open.
  std::vector<TEngineResult> Finish();

 private:
  const TSearchEngine* engine_;
  TEcosiaResultReader ecosia_;
};

}  // namespace quorvane
