/*
 * Turns name=value text, passed in or read whole from a file, into the version and download
 * entries, and orders two versions as plain text.
 */
#include "update/update_info.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/string_list.h"
#include "common/text.h"

namespace quorvane {

TUpdateInfo ParseUpdateInfo(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  return {lines.Value("Version"), lines.Value("Download")};
}

TUpdateInfo ReadUpdateInfoFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets the fail state of text, not of in, so it passes the check below and is
  // parsed as empty text.
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    throw EUpdateFileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  }
  return ParseUpdateInfo(text.str());
}

bool IsNewerVersion(std::string_view announced, std::string_view own) {
  // std::string_view compares through char_traits<char>, which orders bytes as unsigned char.
  return announced.compare(own) > 0;
}

}  // namespace quorvane
