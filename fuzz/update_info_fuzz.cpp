// libFuzzer target for the update information reader: any bytes as the fetched file. Compares
// what ParseUpdateInfo finds with a plain byte-by-byte model of the reading rules, and checks the
// version comparison and the web-address test against their definitions.
// Built by scripts/fuzz update-info (clang++, -fsanitize=fuzzer,address,undefined).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"
#include "update/update_info.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of the first line named name, read one byte at a time.
std::string ModelValue(std::string_view text, std::string_view name) {
  std::string line;
  const auto named = [&](const std::string& candidate, std::string* value) {
    const size_t eq = candidate.find('=');
    if (eq == std::string::npos || eq != name.size()) return false;
    for (size_t i = 0; i < eq; ++i) {
      if (Lower(candidate[i]) != Lower(name[i])) return false;
    }
    *value = candidate.substr(eq + 1);
    return true;
  };
  std::string value;
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (named(line, &value)) return value;
    line.clear();
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return named(line, &value) ? value : "";
}

// -1, 0 or 1 as a and b compare byte by byte, unsigned, a beginning sorting first.
int ModelCompare(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quorvane::TUpdateInfo info = quorvane::ParseUpdateInfo(text);
  if (info.version != ModelValue(text, "Version")) Fail("Version", info.version);
  if (info.download != ModelValue(text, "Download")) Fail("Download", info.download);
  for (const std::string* value : {&info.version, &info.download}) {
    if (value->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      Fail("a value holds a line break or a zero byte", *value);
    }
  }

  // The two halves of the input as two versions.
  const std::string_view a = text.substr(0, size / 2);
  const std::string_view b = text.substr(size / 2);
  if (quorvane::IsNewerVersion(a, b) != (ModelCompare(a, b) > 0)) Fail("comparison", text);
  if (quorvane::IsNewerVersion(a, b) && quorvane::IsNewerVersion(b, a)) Fail("both newer", text);
  if (quorvane::IsNewerVersion(a, a)) Fail("newer than itself", a);

  const bool web =
      StartsWithNoCase(info.download, "http:") || StartsWithNoCase(info.download, "https:");
  if (quorvane::IsWebAddress(info.download) != web) Fail("web address", info.download);
  return 0;
}
