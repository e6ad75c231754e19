/*
 * Keeps an ini file as its lines of text and works on those directly, so lines that are not
 * written to keep their place and content. Reads go through FindSection, FindKey and StoredValue,
 * which trims and unquotes; WriteString uses the same two lookups to replace or insert one line.
 * The lines are loaded once, in the constructor, and changes stay in memory until UpdateFile joins
 * and writes them.
 */
#include "common/ini_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/string_list.h"
#include "common/text.h"

namespace quorvane {
namespace {

// The section name of a header line "[name]", or nothing when the line is no header.
std::optional<std::string_view> SectionName(std::string_view line) {
  // Text after the closing bracket is ignored: "[ Main ] x" gives "Main". An unclosed "[Main" is
  // no header and so does not end a section.
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// The key of an entry line "key=value", or nothing.
std::optional<std::string_view> KeyName(std::string_view line) {
  // The first "=" splits the line, so a value may itself contain one: "a=b=c" has the key "a".
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

// Takes off one pair when both ends are the same quote character. The size test keeps a lone
// quote, which is front and back at once, from counting as a pair.
std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != '\n' && c != '\r') kept += c;
  }
  return kept;
}

}  // namespace

EIniFileError::EIniFileError(const std::string& path)
    : std::runtime_error("Unable to write to " + path) {}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::ostringstream content;
  content << in.rdbuf();
  TStringList list;
  list.SetText(content.str());
  lines_ = std::move(list.Items());
}

int TIniFile::FindSection(std::string_view section) const {
  // The first matching header wins, so entries under a repeated header further down are not
  // reached.
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i]);
    if (name && EqualsNoCase(*name, section)) return static_cast<int>(i);
  }
  return -1;
}

// last_entry starts at the header and moves only on non-blank lines, so a new entry goes before
// the blank lines that part two sections. With the header at 0, an entry at 1 and a blank line at
// 2, the result is 2.
int TIniFile::SectionEnd(int header) const {
  int end = header + 1;
  int last_entry = header;
  for (; end < static_cast<int>(lines_.size()); ++end) {
    if (SectionName(lines_[static_cast<size_t>(end)])) break;
    if (!Trim(lines_[static_cast<size_t>(end)]).empty()) last_entry = end;
  }
  return last_entry + 1;
}

int TIniFile::FindKey(int header, std::string_view key) const {
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i])) break;
    const auto name = KeyName(lines_[i]);
    if (name && EqualsNoCase(*name, key)) return static_cast<int>(i);
  }
  return -1;
}

// The result is a view into lines_, so it must be used before a write changes them; ReadString
// copies from it, ReadsCut only measures it.
std::optional<std::string_view> TIniFile::StoredValue(std::string_view section,
                                                      std::string_view key) const {
  const int header = FindSection(section);
  const int line = header < 0 ? -1 : FindKey(header, key);
  if (line < 0) return std::nullopt;
  const std::string& text = lines_[static_cast<size_t>(line)];
  return StripQuotes(Trim(std::string_view(text).substr(text.find('=') + 1)));
}

bool TIniFile::ReadsCut(std::string_view section, std::string_view key) const {
  const auto value = StoredValue(section, key);
  return value && value->size() > kMaxValueLength;
}

bool TIniFile::Holds(std::string_view value) {
  return value.size() <= kMaxValueLength && value.find_first_of("\r\n") == std::string_view::npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  const auto value = StoredValue(section, key);
  if (!value) return std::string(default_value);
  return std::string(value->substr(0, kMaxValueLength));
}

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& line : lines_) {
    const auto name = SectionName(line);
    if (!name) continue;
    const bool repeated = std::any_of(names.begin(), names.end(), [&](const std::string& seen) {
      return EqualsNoCase(seen, *name);
    });
    if (!repeated) names.emplace_back(*name);
  }
  return names;
}

void TIniFile::WriteString(std::string_view section_in, std::string_view key_in,
                           std::string_view value_in) {
  const std::string section = WithoutLineBreaks(section_in);
  const std::string key = WithoutLineBreaks(key_in);
  std::string entry = key + "=" + WithoutLineBreaks(value_in);
  int header = FindSection(section);
  if (header < 0) {
    // A blank line is put before the new section unless the file is empty or already ends in one.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(std::move(entry));
    return;
  }
  const int line = FindKey(header, key);
  if (line >= 0) {
    // The whole line is replaced, so the key takes the caller's spelling from now on.
    lines_[static_cast<size_t>(line)] = std::move(entry);
  } else {
    lines_.insert(lines_.begin() + SectionEnd(header), std::move(entry));
  }
}

void TIniFile::UpdateFile() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += '\n';
  }
  try {
    WriteFileAtomically(path_, text.data(), text.size(), /*durable=*/true);
  } catch (const EFileWriteError&) {
    throw EIniFileError(path_);
  }
}

}  // namespace quorvane
