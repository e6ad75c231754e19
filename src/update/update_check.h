// The core of the update check: the update information fetched into a local file, read as
// name=value lines, and the announced version compared with the program's own packed version.
// No Qt: the window asks the user and opens the download address.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "net/transfer.h"

namespace quorvane {

// The local copy of the update information, in the folder of the settings file.
inline constexpr char kUpdateInfoFileName[] = "updateinfo.dat";
// The agent name the update check sends: the application title, as downloads do.
inline constexpr char kUpdateAgent[] = "Quorvane";

// The address of the update information, fixed when the program is built (the CMake cache
// variable QUORVANE_UPDATE_URL).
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

// The entries the update check uses.
struct TUpdateInfo {
  std::string version;   // "Version": the newest version in the packed form; empty when missing
  std::string download;  // "Download": where the update is to be had
};

// Reads the update information from text: lines end at CR LF, a lone CR or a lone LF; a zero
// byte ends the text; a line holding "=" is an entry named by its text before the first "=",
// with everything after it as the value. Nothing is trimmed (blanks and a byte-order mark belong
// to the name); names match without regard to case and the first line of a name counts.
// Never throws.
TUpdateInfo ParseUpdateInfo(std::string_view text);

// The file at path could not be read. what() names the path and the reason.
class EUpdateFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the file at path whole and parses it as ParseUpdateInfo does.
// Throws EUpdateFileError when the file cannot be read.
TUpdateInfo ReadUpdateInfoFile(const std::string& path);

// True when announced is greater than own in ordinal comparison: byte by byte as unsigned
// values, the first differing byte deciding; when one is the beginning of the other the longer
// is greater. So "2" is newer than "001002003004", and "0010000000000" (10.0.0.0) is not: the
// packed form compares as text, by design.
bool IsNewerVersion(std::string_view announced, std::string_view own);

// The update information comes over the network: its "Download" value is opened only when it is
// an http: or https: address (the scheme in any case).
bool IsOpenableDownloadAddress(std::string_view address);

}  // namespace quorvane
