/*
 * Reads a version out of an ELF executable and writes it as dotted or packed text.
 * GetVersionString picks the file, FindVersionRecord goes from the file header through the section
 * headers and their name table to the record, and FormatVersion joins the four numbers. A file
 * that yields no record leaves the zeros of a fresh TFixedFileInfo in place, and these are
 * formatted like any other version.
 */
#include "update/version.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace quorvane {
namespace {

// Reads little-endian numbers out of a file at given offsets, failing softly.
class TFileReader {
 public:
  explicit TFileReader(const std::string& name) : in_(name, std::ios::binary) {}
  bool Ok() const { return static_cast<bool>(in_); }

  bool Read(std::uint64_t offset, void* out, size_t size) {
    // A read past the end leaves the stream in a failed state, in which later reads would fail
    // too; clearing it makes each read independent of the one before.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in_.gcount()) == size;
  }

  template <typename T>
  std::optional<T> Number(std::uint64_t offset) {
    unsigned char bytes[sizeof(T)];
    if (!Read(offset, bytes, sizeof(T))) return std::nullopt;
    T value = 0;
    // Starts from the highest byte, so the bytes 34 12 (hex) give 0x12 and then 0x1234, whatever
    // the byte order of the machine.
    for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | bytes[i]);
    return value;
  }

 private:
  std::ifstream in_;
};

struct TSection {
  // An offset into the section that holds the names, not the name itself.
  std::uint32_t name = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Where the fields of the ELF file and section headers sit, for 32- and 64-bit files.
struct TElfLayout {
  std::uint64_t shoff, shentsize, shnum, shstrndx;  // in the file header
  std::uint64_t sh_offset, sh_size;                 // in a section header
  bool wide;
};

constexpr TElfLayout kElf32{0x20, 0x2E, 0x30, 0x32, 16, 20, false};
constexpr TElfLayout kElf64{0x28, 0x3A, 0x3C, 0x3E, 24, 32, true};

std::optional<TSection> ReadSection(TFileReader& file, const TElfLayout& elf,
                                    std::uint64_t header) {
  TSection section;
  // The name is the first field of a section header and four bytes wide in both layouts, so it
  // needs no entry in TElfLayout.
  const auto name = file.Number<std::uint32_t>(header);
  if (!name) return std::nullopt;
  section.name = *name;
  if (elf.wide) {
    const auto offset = file.Number<std::uint64_t>(header + elf.sh_offset);
    const auto size = file.Number<std::uint64_t>(header + elf.sh_size);
    if (!offset || !size) return std::nullopt;
    section.offset = *offset;
    section.size = *size;
  } else {
    const auto offset = file.Number<std::uint32_t>(header + elf.sh_offset);
    const auto size = file.Number<std::uint32_t>(header + elf.sh_size);
    if (!offset || !size) return std::nullopt;
    section.offset = *offset;
    section.size = *size;
  }
  return section;
}

std::optional<TVersionRecord> FindVersionRecord(const std::string& file_name) {
  TFileReader file(file_name);
  if (!file.Ok()) return std::nullopt;
  unsigned char ident[6];
  if (!file.Read(0, ident, sizeof ident) ||
      std::memcmp(ident,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      ident[5] != 1 /* little endian */) {
    return std::nullopt;
  }
  // Any class byte other than 2 selects kElf32 for the moment; the next line turns away what is
  // neither 1 nor 2 before elf is used.
  const TElfLayout& elf = ident[4] == 2 ? kElf64 : kElf32;
  if (ident[4] != 1 && ident[4] != 2) return std::nullopt;

  // An offset that can't be read becomes 0, the same value as in a file without section headers,
  // so one check below covers both.
  const std::uint64_t shoff = elf.wide ? file.Number<std::uint64_t>(elf.shoff).value_or(0)
                                       : file.Number<std::uint32_t>(elf.shoff).value_or(0);
  const auto entsize = file.Number<std::uint16_t>(elf.shentsize);
  const auto count = file.Number<std::uint16_t>(elf.shnum);
  const auto strndx = file.Number<std::uint16_t>(elf.shstrndx);
  if (shoff == 0 || !entsize || !count || !strndx || *strndx >= *count) return std::nullopt;

  // Header i lies at shoff + i * entsize: with 1000, 64 and index 3 that is 1192. Widening the
  // index first keeps the product of two 16-bit values from overflowing int.
  const auto names = ReadSection(file, elf, shoff + std::uint64_t{*strndx} * *entsize);
  if (!names) return std::nullopt;

  // Comparing the terminating zero as well keeps a longer name with the same beginning from
  // matching.
  constexpr size_t kNameLength = sizeof(kVersionSectionName);  // with its terminating zero
  for (std::uint16_t i = 0; i < *count; ++i) {
    const auto section = ReadSection(file, elf, shoff + std::uint64_t{i} * *entsize);
    // A header that can't be read, or a section too small for a record, is passed over and the
    // search goes on.
    if (!section || section->size < sizeof(TVersionRecord)) continue;
    if (section->name >= names->size) continue;
    char name[kNameLength];
    if (!file.Read(names->offset + section->name, name, kNameLength) ||
        std::memcmp(name, kVersionSectionName, kNameLength) != 0) {
      continue;
    }
    TVersionRecord record;
    if (!file.Read(section->offset, &record, sizeof record) ||
        std::memcmp(record.magic, kVersionRecordMagic, sizeof kVersionRecordMagic) != 0) {
      // The first section with the right name and enough room decides: if its record can't be read
      // or has another magic, later sections are not tried.
      return std::nullopt;
    }
    return record;
  }
  return std::nullopt;
}

std::string OwnExecutable() {
  std::vector<char> buffer(4096);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

void GetFixedFileInfo(const std::string& file_name, TFixedFileInfo& info) {
  if (const auto record = FindVersionRecord(file_name)) info = record->info;
}

// The result has three or four characters: 5 gives "005" and 12 gives "0012".
std::string PadVersionPart(unsigned n) { return ("00" + std::to_string(n)).substr(0, 4); }

std::string FormatVersion(const TVersionNumbers& numbers, bool packed) {
  if (packed) {
    return PadVersionPart(numbers.major) + PadVersionPart(numbers.minor) +
           PadVersionPart(numbers.release) + PadVersionPart(numbers.build);
  }
  return std::to_string(numbers.major) + "." + std::to_string(numbers.minor) + "." +
         std::to_string(numbers.release) + "." + std::to_string(numbers.build);
}

std::string GetVersionString(const std::string& file_name, bool packed) {
  TFixedFileInfo info;
  GetFixedFileInfo(file_name.empty() ? OwnExecutable() : file_name, info);
  TVersionNumbers numbers;
  // Each 32-bit word carries two numbers, the upper half first: 0x00010002 in dwFileVersionMS
  // gives major 1 and minor 2.
  numbers.major = static_cast<std::uint16_t>(info.dwFileVersionMS >> 16);
  numbers.minor = static_cast<std::uint16_t>(info.dwFileVersionMS & 0xFFFF);
  numbers.release = static_cast<std::uint16_t>(info.dwFileVersionLS >> 16);
  numbers.build = static_cast<std::uint16_t>(info.dwFileVersionLS & 0xFFFF);
  return FormatVersion(numbers, packed);
}

}  // namespace quorvane
