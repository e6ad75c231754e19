/*
 * Names the local copy of the update information and fetches the remote text into it. The body is
 * gathered in memory and written only after the transfer has succeeded, so a broken transfer
 * writes nothing.
 */
#include "update/update_check.h"

#include <chrono>
#include <filesystem>

#include "common/atomic_file.h"

#ifndef QUORVANE_UPDATE_URL
#error "QUORVANE_UPDATE_URL must be defined by the build"
#endif

namespace quorvane {

std::string UpdateAddress() { return QUORVANE_UPDATE_URL; }

std::string UpdateInfoPathBeside(const std::string& path) {
  const size_t separator = path.find_last_of("/\\:");
  // The separator stays with the folder: "/a/b.ini" gives "/a/", and a bare "b.ini" gives an empty
  // folder and so a relative path.
  const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  return folder + kUpdateInfoFileName;
}

bool FetchURLToFile(const std::string& address, const std::string& target, const TNetSetup& net) {
  std::error_code ignored;
  // The error_code overload reports through ignored instead of throwing, which matters here
  // because the call stands outside the try block.
  std::filesystem::remove(target, ignored);
  try {
    TTransferOptions options;
    options.agent = kUpdateAgent;
    options.connect_timeout = std::chrono::seconds(30);
    options.receive_timeout = std::chrono::seconds(30);
    // A few hundred bytes of text: a server that drips them, or never ends them, gives up.
    options.min_speed = 1024;
    options.min_speed_span = std::chrono::seconds(60);
    options.total_timeout = std::chrono::seconds(60);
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

}  // namespace quorvane
