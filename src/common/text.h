// Byte-string helpers shared by the core: the program's text is 8-bit, a byte is a character,
// case conversion touches only the ASCII letters and comparisons are byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Drops the characters with codes 0 to 32 from both ends.
std::string_view Trim(std::string_view text);
std::string_view TrimLeft(std::string_view text);

// True when text holds a control character: a byte 0..31 or 127, or a C1 control (U+0080..U+009F)
// written in UTF-8 (C2 80..C2 9F), which terminals obey as well. A text from a page, a server or
// a list that holds one is no link: a line break would split it in two, an escape would drive
// the terminal that shows it. Never throws.
bool HoldsControlCharacter(std::string_view text);
// text with the bytes of every control character HoldsControlCharacter finds written as \xHH
// ("\x1b" for an escape, "\x0a" for a line break, "\xc2\x9b" for U+009B), every other byte as
// it is: what the command line prints of a link, a name, a message or an error, so that it stays
// on its line and cannot drive the terminal. Never throws but std::bad_alloc.
std::string PrintableText(std::string_view text);

// ASCII-only case conversion; bytes 128..255 are left alone. The one-character forms are inline:
// the tag scanner calls them in its inner loops.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Case-insensitive (ASCII) equality and ordering. Equality is inline for the tag scanner's
// comparisons of short words.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
int CompareNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The schemes the program fetches and hands to the desktop: http and https, in any case.
bool IsWebScheme(std::string_view scheme);
// True when the text before address's first colon is a web scheme ("http:", "HTTPS:..."): the one
// test before a text from a page, a file or the network is opened by the desktop, which would
// start a local program for "file:" or a .desktop file.
bool IsWebAddress(std::string_view address);

// Which prefixes introduce a hexadecimal number in ParseInt32.
enum class THexPrefixes {
  kDollarAndZeroX,   // "$", "0x", "0X"
  kDollarXAndZeroX,  // "$", "x", "X", "0x", "0X"
};

// Reads a whole signed 32-bit number: optional leading blanks, an optional sign, then decimal
// digits, or a hexadecimal prefix followed by one to eight hex digits taken as a 32-bit pattern.
// Nothing may follow the digits. Returns nothing for an empty text, a lone sign or prefix, any
// other character, or a decimal number outside the 32-bit range. Never throws.
std::optional<std::int32_t> ParseInt32(std::string_view text,
                                       THexPrefixes prefixes = THexPrefixes::kDollarXAndZeroX);

}  // namespace quorvane
