// The core of the update check: where the update information comes from and where its local
// copy lies, and the fetch into that copy (update_info.h reads it). No Qt: the window asks the
// user and opens the download address.
#pragma once

#include <string>

#include "net/transfer.h"
#include "update/update_info.h"

namespace quorvane {

// The local copy of the update information, in the folder of the settings file.
inline constexpr char kUpdateInfoFileName[] = "updateinfo.dat";
// The agent name the update check sends: the application title, as downloads do.
inline constexpr char kUpdateAgent[] = "Quorvane";

// The address of the update information, fixed when the program is built (the CMake cache
// variable QUORVANE_UPDATE_URL). Empty when the build names none: then nobody is asked.
std::string UpdateAddress();

// The file kUpdateInfoFileName in the folder of path: everything of path up to and including
// its last "/", "\" or ":" (nothing when it has none), then the name.
std::string UpdateInfoPathBeside(const std::string& path);

// Downloads address into the file target: a file already at target is deleted first (a failure
// to delete is ignored). True exactly when the whole body arrived with a 2xx status and was
// written to target (atomically: a failure leaves no partial file). Any failure, a failed write
// included, gives false. Blocks the calling thread (30 s connect and receive time-outs); never
// throws; any thread.
bool FetchURLToFile(const std::string& address, const std::string& target,
                    const TNetSetup& net = {});

}  // namespace quorvane
