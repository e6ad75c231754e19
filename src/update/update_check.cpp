#include "update/update_check.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/string_list.h"
#include "common/text.h"

#ifndef QUORVANE_UPDATE_URL
#error "QUORVANE_UPDATE_URL must be defined by the build"
#endif

namespace quorvane {

std::string UpdateAddress() { return QUORVANE_UPDATE_URL; }

std::string UpdateInfoPathBeside(const std::string& path) {
  const size_t separator = path.find_last_of("/\\:");
  const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  return folder + kUpdateInfoFileName;
}

bool FetchURLToFile(const std::string& address, const std::string& target, const TNetSetup& net) {
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  try {
    TTransferOptions options;
    options.agent = kUpdateAgent;
    options.connect_timeout = std::chrono::seconds(30);
    options.receive_timeout = std::chrono::seconds(30);
    options.net = net;
    std::string body;
    TBodySink sink;
    sink.take = [&body](std::string_view slice) {
      body.append(slice);
      return true;
    };
    if (!Transfer(address, options, sink).Succeeded()) return false;
    WriteFileAtomically(target, body.data(), body.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TUpdateInfo ParseUpdateInfo(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  return {lines.Value("Version"), lines.Value("Download")};
}

TUpdateInfo ReadUpdateInfoFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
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

bool IsOpenableDownloadAddress(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = address.substr(0, colon);
  return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

}  // namespace quorvane
