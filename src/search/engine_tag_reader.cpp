/*
 * Hides from the caller whether an engine's results need state between tags: Ecosia's reader keeps
 * some, so Finish has nothing to give for the others.
 */
#include "search/engine_tag_reader.h"

namespace quorvane {

std::vector<TEngineResult> TEngineTagReader::TakeTag(std::string_view tag) {
  if (engine_->kind != TEngineKind::kEcosia) return EngineResultsOfTag(*engine_, tag);
  std::vector<TEngineResult> results;
  ecosia_.TakeTag(tag, results);
  return results;
}

std::vector<TEngineResult> TEngineTagReader::Finish() {
  std::vector<TEngineResult> results;
  if (engine_->kind == TEngineKind::kEcosia) ecosia_.Finish(results);
  return results;
}

}  // namespace quorvane
