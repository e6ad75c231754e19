// libFuzzer target for the paging of result addresses: the split into parameters, the start
// value's conversion, the first page, the page advance and the start completion, on any address.
// Each is compared with a plain model written from the rules; a join of plain parameters must split
// back into the same parameters; and the address sits in a buffer of exactly its size, so a read
// past its end is caught. Built and run by scripts/fuzz (clang++,
// -fsanitize=fuzzer,address,undefined).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "fuzz_support.h"
#include "search/result_pages.h"

namespace {

using quorvane::fuzz::Check;
using quorvane::fuzz::Fail;
using quorvane::fuzz::TExactBytes;
using Items = std::vector<std::string>;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The split, step by step as the rules tell it.
Items ModelSplit(std::string_view text) {
  text = text.substr(0, text.find('\0'));  // a zero byte ends the text
  Items items;
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      bool closed = false;
      for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
          item += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          item += '"';
          ++i;
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      if (!closed) {  // the rest less its last character, and the end of reading
        if (!item.empty()) item.pop_back();
        items.push_back(item);
        break;
      }
    } else {
      while (i < text.size() && !IsBlank(text[i]) && text[i] != '&') item += text[i++];
    }
    items.push_back(item);
    skip_blanks();
    if (i < text.size() && text[i] == '&') {
      if (i + 1 == text.size()) items.emplace_back();
      ++i;
      skip_blanks();
    }
  }
  return items;
}

std::string ModelJoin(const Items& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : "&") + items[i];
  return text;
}

int HexValue(char c) {
  const std::string_view digits = "0123456789abcdef";
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::size_t at = digits.find(lower);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Blanks, a sign, then decimal digits in range, or "$", "x", "X", "0x" or "0X" and one to eight
// hexadecimal digits taken as a 32-bit pattern; nothing may follow.
std::optional<std::int32_t> ModelNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(prefix.size());
    if (rest.empty() || rest.size() > 8) return std::nullopt;
    std::uint64_t pattern = 0;
    for (const char c : rest) {
      if (HexValue(c) < 0) return std::nullopt;
      pattern = pattern * 16 + static_cast<std::uint64_t>(HexValue(c));
    }
    if (negative) pattern = (std::uint64_t{1} << 32) - pattern;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  }
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  rest.remove_prefix(std::min(rest.find_first_not_of('0'), rest.size() - 1));
  if (rest.size() > 10) return std::nullopt;
  std::int64_t value = std::stoll(std::string(rest));
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool NamedStart(const std::string& item) {
  const std::size_t eq = item.find('=');
  if (eq != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = item[i];
    if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) != "start"[i]) {
      return false;
    }
  }
  return true;
}

// The address advance results on (0: the page the address names, rebuilt), or nothing where
// the advance must fail.
std::optional<std::string> ModelAdvance(std::string_view address, std::int64_t advance) {
  Items items = ModelSplit(address);
  for (std::string& item : items) {
    if (!NamedStart(item)) continue;
    const std::optional<std::int32_t> start = ModelNumber(std::string_view(item).substr(6));
    if (!start) return std::nullopt;
    const std::int64_t sum = static_cast<std::int64_t>(*start) + advance;
    const std::int64_t next = sum > INT32_MAX ? sum - (std::int64_t{1} << 32) : sum;
    item = "start=" + std::to_string(next);
    return ModelJoin(items);
  }
  return std::nullopt;  // no parameter named "start": its value is empty, no number
}

std::optional<std::string> Next(std::string_view address) {
  try {
    return quorvane::NextPageAddress(address);
  } catch (const quorvane::EConvertError&) {
    return std::nullopt;
  }
}

std::optional<std::string> First(std::string_view address) {
  try {
    return quorvane::FirstPageAddress(address);
  } catch (const quorvane::EConvertError&) {
    return std::nullopt;
  }
}

// Parameters that hold nothing the split treats specially: no blank, control character,
// "&" or quote.
Items PlainItems(std::string_view text) {
  Items items(1);
  for (const char c : text) {
    if (c == '&') {
      items.emplace_back();
    } else if (!IsBlank(c) && c != '"') {
      items.back() += c;
    }
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TExactBytes bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view address = bytes.View();

  const Items items = quorvane::SplitDelimited(address).Items();
  Check(items == ModelSplit(address), "the split is the model's", address);
  Check(quorvane::ParseInt32(address) == ModelNumber(address), "the number is the model's",
        address);

  const std::optional<std::string> next = Next(address);
  if (next != ModelAdvance(address, 20)) Fail("the next address is the model's", address);
  // The first page is the one the address names, rebuilt: it fails where the advance fails.
  const std::optional<std::string> first = First(address);
  if (first != ModelAdvance(address, 0)) Fail("the first address is the model's", address);
  Check(first.has_value() == next.has_value(), "the first page fails where the next fails",
        address);

  // A completed address always holds the marker, and a plain one can then always be advanced.
  std::string completed(address);
  const bool added = quorvane::CompleteStartDetail(completed);
  Check(added == (address.find("&start=") == std::string_view::npos), "completion only when needed",
        address);
  Check(completed.find("&start=") != std::string::npos && completed.starts_with(address),
        "the completion keeps the address and adds the marker", address);

  // Plain parameters: the join splits back into them, and two advances add 40.
  const Items plain = PlainItems(address);
  const std::string joined = quorvane::JoinParameters(quorvane::TStringList(plain));
  Check(joined == ModelJoin(plain), "the join is the model's", joined);
  if (!(plain.size() == 1 && plain[0].empty())) {  // one empty parameter joins to nothing
    Check(quorvane::SplitDelimited(joined).Items() == plain, "plain parameters split back", joined);
  }
  if (const std::optional<std::string> once = Next(joined)) {
    const std::optional<std::string> twice = Next(*once);
    Check(twice.has_value(), "an advanced address advances again", *once);
    Check(quorvane::SplitDelimited(*twice).Items().size() == plain.size(),
          "the advance keeps every parameter", *twice);
    const auto start = [](const std::string& text) {
      return ModelNumber(quorvane::SplitDelimited(text).Value("start"));
    };
    Check(static_cast<std::uint32_t>(*start(*twice)) ==
              static_cast<std::uint32_t>(*start(joined)) + 40u,
          "two advances add 40", joined);
  }
  return 0;
}
