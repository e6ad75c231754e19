// The program's own version and the version of any executable, in the dotted form for people
// and the packed form the update information compares. The version comes from a record that the
// build compiles into each executable (see version_record.cpp.in), read back from the file.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// The fixed version record: the first eleven fields of a version resource's fixed information.
struct TFixedFileInfo {
  std::uint32_t dwSignature = 0;
  std::uint32_t dwStrucVersion = 0;
  std::uint32_t dwFileVersionMS = 0;
  std::uint32_t dwFileVersionLS = 0;
  std::uint32_t dwProductVersionMS = 0;
  std::uint32_t dwProductVersionLS = 0;
  std::uint32_t dwFileFlagsMask = 0;
  std::uint32_t dwFileFlags = 0;
  std::uint32_t dwFileOS = 0;
  std::uint32_t dwFileType = 0;
  std::uint32_t dwFileSubtype = 0;
};

// What the build places in the executable's ".qvn_version" section.
struct TVersionRecord {
  char magic[8];  // kVersionRecordMagic
  TFixedFileInfo info;
};

inline constexpr char kVersionRecordMagic[8] = {'Q', 'V', 'N', 'V', 'E', 'R', '1', '\0'};
inline constexpr char kVersionSectionName[] = ".qvn_version";
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct TVersionNumbers {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t release = 0;
  std::uint16_t build = 0;
};

// Fills info from the version record of the executable file_name. A file that does not exist,
// is no ELF file, or carries no record leaves info untouched. Never throws; any thread.
void GetFixedFileInfo(const std::string& file_name, TFixedFileInfo& info);

// One number of the packed form: "00" and the decimal digits of n, cut to four characters
// (so 123 gives "0012": the packed form loses digits by design and must stay comparable
// with what the update information announces).
std::string PadVersionPart(unsigned n);

// The dotted ("1.2.3.4") or packed ("001002003004") form of numbers.
std::string FormatVersion(const TVersionNumbers& numbers, bool packed);

// The version of file_name in either form; an empty name is the running executable. A file
// without a version record gives 0.0.0.0. Never throws.
std::string GetVersionString(const std::string& file_name, bool packed);

}  // namespace quorvane
