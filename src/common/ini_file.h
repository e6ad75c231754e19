// A small ini file with the rules of the classic profile functions: sections and keys match
// without regard to case, a value loses the blanks around it and one pair of enclosing quotes,
// and reads give at most 2047 characters. Writes change the text in memory; UpdateFile() puts
// the whole file on disk atomically, so a crash never leaves half a settings file.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// "Unable to write to %s", with the file's path.
class EIniFileError : public std::runtime_error {
 public:
  explicit EIniFileError(const std::string& path);
};

class TIniFile {
 public:
  static constexpr size_t kMaxValueLength = 2047;

  // Reads the file when it exists and can be read; otherwise starts empty. Never throws.
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }

  // The stored value, or default_value when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

  // True when the stored value of the key is longer than a read gives: ReadString hands out its
  // first kMaxValueLength characters only. False when the key is missing.
  bool ReadsCut(std::string_view section, std::string_view key) const;

  // True when value, written with WriteString, reads back whole: it has no line break (CR or LF)
  // and at most kMaxValueLength characters. Callers refuse a value that fails this rather than
  // store it changed (a folder cut after a "/" would name its parent).
  static bool Holds(std::string_view value);

  // The names of the sections in the order they stand, as written (a repeated one once).
  std::vector<std::string> SectionNames() const;

  // Sets key=value in section: replaces the key's line in place, or adds it after the
  // section's last entry, or adds the section at the end of the file. A line break (CR or LF) in
  // the section, key or value is left out: one entry is always one line, so what is read back
  // is never the text before a break with the rest taken for other lines.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Writes the text to a temporary file in the same folder and renames it over the file.
  // Throws EIniFileError when the folder or the file is not writable (a file whose owner has no
  // write permission counts as read-only), leaving the file on disk as it was.
  void UpdateFile() const;

 private:
  int FindSection(std::string_view section) const;  // index of the header line, or -1
  int SectionEnd(int header) const;                 // index after the section's last line
  int FindKey(int header, std::string_view key) const;
  // The key's value as stored, blanks and one pair of quotes gone, not yet cut; none when missing.
  std::optional<std::string_view> StoredValue(std::string_view section, std::string_view key) const;

  std::string path_;
  std::vector<std::string> lines_;
};

}  // namespace quorvane
