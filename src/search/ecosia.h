// Ecosia's image search (https://www.ecosia.org/images?q=oak): each result an
// <article class="image-result"> holding the full-size picture in a.image-result__link[href]
// and its page in a.image-result__details-link[href], two tags apart. Pure text work; any
// thread.
#pragma once

#include <string_view>
#include <vector>

#include "search/engines.h"

namespace quorvane {

// True for Ecosia's hosts: "ecosia.org" and its subdomains, any case.
bool IsEcosiaHost(std::string_view host);

// Reads the results of one page from its tags in page order. A result ends at the next
// article.image-result, at "</article>", at a second picture link before a page link, or at the
// page's end (Finish). A result whose article names neither address is none; one that names only
// its page is a result without an image.
class TEcosiaResultReader {
 public:
  // Takes one tag text of the scanner («a class="image-result__link" href="…">); appends the
  // result it ends, if any, to results.
  void TakeTag(std::string_view tag, std::vector<TEngineResult>& results);
  // The page's end: appends the result still open, if any.
  void Finish(std::vector<TEngineResult>& results);

 private:
  void End(std::vector<TEngineResult>& results);

  TEngineResult open_;
  bool has_image_ = false;
  bool has_page_ = false;
};

}  // namespace quorvane
