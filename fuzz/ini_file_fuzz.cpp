// libFuzzer target for the settings file: any file text, read through TIniFile with the profile
// rules. Every read is compared with a plain model of those rules; a write must read back as the
// rules give the value, leave every other entry as it was, and survive the trip through the file
// on disk. Built and run by scripts/fuzz (clang++, -fsanitize=fuzzer,address,undefined).
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using quorvane::TIniFile;
using quorvane::fuzz::Check;
using quorvane::fuzz::Fail;

constexpr std::string_view kMissing = "\x01missing\x01";

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The value as a read gives it back: without the blanks around it and one pair of enclosing
// quotes, at most 2047 characters.
std::string AsRead(std::string_view value) {
  value = Trimmed(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, TIniFile::kMaxValueLength));
}

// The file as the profile rules see it: sections in file order, each with its entries in order.
struct TModel {
  struct TSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // key, raw value
  };
  std::vector<TSection> sections;

  explicit TModel(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string_view> lines;
    while (!text.empty()) {
      const std::size_t end = text.find_first_of("\r\n");
      lines.push_back(text.substr(0, end));
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    TSection* current = nullptr;  // entries before the first header belong to no section
    for (const std::string_view line : lines) {
      const std::string_view trimmed = Trimmed(line);
      if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.find(']') != trimmed.npos) {
        sections.push_back({std::string(Trimmed(trimmed.substr(1, trimmed.find(']') - 1))), {}});
        current = &sections.back();
      } else if (current && line.find('=') != line.npos) {
        current->entries.emplace_back(std::string(Trimmed(line.substr(0, line.find('=')))),
                                      std::string(line.substr(line.find('=') + 1)));
      }
    }
  }

  // The first section of that name counts, and in it the first key of that name.
  std::string Read(std::string_view section, std::string_view key) const {
    for (const TSection& s : sections) {
      if (Lower(s.name) != Lower(section)) continue;
      for (const auto& [name, value] : s.entries) {
        if (Lower(name) == Lower(key)) return AsRead(value);
      }
      break;
    }
    return std::string(kMissing);
  }
};

// A key or section name that a write can store and a read find again: trimmed, not empty, and
// free of line breaks, "=", brackets and the zero byte.
bool Storable(std::string_view name) {
  return !name.empty() && Trimmed(name) == name &&
         name.find_first_of(std::string_view("\r\n=[]\0", 6)) == std::string_view::npos;
}

const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path path = base / ("quorvane-ini-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(WorkFolder(), ignored);
    });
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(40);
  const std::string key = input.ConsumeRandomLengthString(40);
  const std::string value = input.ConsumeRandomLengthString(3000);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const fs::path path = WorkFolder() / "settings.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  TIniFile ini(path.string());
  const TModel model(text);

  // Every name the file holds, the fuzzed one, and the program's own.
  std::vector<std::pair<std::string, std::string>> queries = {
      {section, key}, {"Settings", "Folder"}, {"settings", "TIMEOUT"}};
  for (const auto& s : model.sections) {
    queries.emplace_back(s.name, key);
    for (const auto& entry : s.entries) queries.emplace_back(s.name, entry.first);
  }
  for (const auto& [s, k] : queries) {
    const std::string read = ini.ReadString(s, k, kMissing);
    Check(read == model.Read(s, k), "a read is the model's", s + "/" + k);
    Check(read.size() <= TIniFile::kMaxValueLength, "at most 2047 characters", read);
  }

  if (!Storable(section) || !Storable(key) || key.front() == '[' ||
      value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return 0;
  }
  ini.WriteString(section, key, value);
  Check(ini.ReadString(section, key, kMissing) == AsRead(value), "a write reads back", value);
  for (const auto& [s, k] : queries) {
    if (Lower(s) == Lower(section) && Lower(k) == Lower(key)) continue;
    Check(ini.ReadString(s, k, kMissing) == model.Read(s, k), "a write leaves the rest alone",
          s + "/" + k);
  }

  ini.UpdateFile();
  const TIniFile again(path.string());
  queries.emplace_back(section, key);
  for (const auto& [s, k] : queries) {
    if (again.ReadString(s, k, kMissing) != ini.ReadString(s, k, kMissing)) {
      Fail("the file reads back as written", s + "/" + k);
    }
  }
  return 0;
}
