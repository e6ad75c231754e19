/*
 * Works on text byte by byte, without a locale or state of its own. HoldsControlCharacter and
 * PrintableText both rest on ControlLength, so what one reports is exactly what the other escapes.
 * The comparisons fold case through the one-character AsciiLower, and the scheme tests build on
 * them. ParseInt32 uses no library parser, so it alone decides which forms count as a number.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvane {
namespace {

// Without the cast, bytes from 128 up would be negative where char is signed, and would count as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The length of the control character at text[i]: 1 for a C0 byte or DEL, 2 for a C1 control in
// UTF-8, 0 for none.
size_t ControlLength(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (IsControlByte(c)) return 1;
  if (c == 0xc2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

}  // namespace

bool HoldsControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (ControlLength(text, i) > 0) return true;
  }
  return false;
}

std::string PrintableText(std::string_view text) {
  if (!HoldsControlCharacter(text)) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const size_t length = ControlLength(text, i);
    if (length == 0) {
      out += text[i++];
      continue;
    }
    // This loop moves i past the whole character itself, which is why the outer loop has no step.
    for (const size_t end = i + length; i < end; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string_view TrimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

// The result is a view into the caller's bytes, not a copy, and must not outlive them.
std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  // Bytes that are equal as they stand are equal without regard to case: runs of them, such as
  // the long common starts of the links of one site, are skipped eight at a time.
  size_t i = 0;
  // memcpy reads the words at any alignment. On a difference i stays at the start of that block,
  // and the byte loop below finds the place and the order; it also takes the tail, bytes 16 to 19
  // when n is 20.
  for (std::uint64_t wa = 0, wb = 0; i + sizeof wa <= n; i += sizeof wa) {
    std::memcpy(&wa, a.data() + i, sizeof wa);
    std::memcpy(&wb, b.data() + i, sizeof wb);
    if (wa != wb) break;
  }
  for (; i < n; ++i) {
    // Compared as unsigned, so bytes from 128 up sort after ASCII. Folding to lower case puts "_"
    // (95) before the letters, which start at 97.
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsWebScheme(std::string_view scheme) {
  return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

bool IsWebAddress(std::string_view address) {
  const size_t colon = address.find(':');
  return colon != std::string_view::npos && IsWebScheme(address.substr(0, colon));
}

std::optional<std::int32_t> ParseInt32(std::string_view text, THexPrefixes prefixes) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view rest = text.substr(i);
  size_t prefix_length = 0;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    prefix_length = 2;
  } else if (rest.starts_with("$")) {
    // With kDollarAndZeroX a bare "x1F" gets no prefix here and fails as a decimal number below.
    prefix_length = 1;
  } else if (prefixes == THexPrefixes::kDollarXAndZeroX &&
             (rest.starts_with("x") || rest.starts_with("X"))) {
    prefix_length = 1;
  }

  if (prefix_length > 0) {
    const std::string_view digits = rest.substr(prefix_length);
    // The limit counts digits, not value: nine are refused even when the first is 0. It keeps the
    // shifts below from losing bits.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      pattern = (pattern << 4) | static_cast<std::uint32_t>(d);
    }
    // Negated as unsigned, where wrapping is defined: "$FFFFFFFF" gives -1, and "-$FFFFFFFF" gives
    // 1.
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }

  if (rest.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value cannot overflow however long the text is. 2147483648
    // passes for now, since with a minus sign it is the smallest 32-bit number; the test after the
    // sign refuses it without one.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace quorvane
