// The engines' answers the tests read (tests/search/fixtures), and the links an answer holds as
// the run's scan reads them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "htmlparser/html_parser.h"
#include "search/engine_tag_reader.h"
#include "search/engines.h"

namespace quorvane::test {

inline std::string EngineFixture(const std::string& name) {
  std::ifstream file(std::string(QUORVANE_SEARCH_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every result of one answer, in page order: its markup through the tag scanner, each tag
// through the engine's reader; a JSON answer read as JSON.
inline std::vector<TEngineResult> AnswerResults(const TSearchEngine& engine,
                                                const std::string& answer) {
  if (engine.kind == TEngineKind::kDuckDuckGo) return EngineJsonResults(engine, answer);
  std::vector<TEngineResult> results;
  TEngineTagReader reader(engine);
  const auto take = [&](std::vector<TEngineResult> taken) {
    for (TEngineResult& result : taken) results.push_back(std::move(result));
  };
  THTMLParser parser;
  parser.HTML().SetText(EngineMarkup(engine, answer));
  parser.OnFoundTag = [&](THTMLParser&, std::string_view tag) { take(reader.TakeTag(tag)); };
  parser.Execute();
  take(reader.Finish());
  return results;
}

}  // namespace quorvane::test
