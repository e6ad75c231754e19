// The update information as the program reads it: name=value lines, of which "Version" is
// compared with the program's own packed version and "Download" may be opened. It comes over the
// network, so nothing here trusts it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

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

}  // namespace quorvane
