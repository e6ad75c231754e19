/*
 * Empties the per-scan lists so that an earlier scan's results don't linger.
 */
#include "htmlparser/parsed.h"

namespace quorvane {

void TParsed::ClearScanLists() {
  hyperlinks_.Clear();
  images_.Clear();
  emails_.Clear();
  http_links_.Clear();
  ftp_links_.Clear();
  local_links_.Clear();
  frame_pages_.Clear();
}

}  // namespace quorvane
