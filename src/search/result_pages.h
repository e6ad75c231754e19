// Paging through the result pages of an image search: the address carries a "start" parameter;
// the page it names is read first, then the start is stepped by 20 from page to page. Pure text
// work, no network.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/string_list.h"

namespace quorvane {

inline constexpr std::string_view kStartMarker = "&start=";
inline constexpr std::string_view kStartCompletion = "&start=0&ndsp=20";
inline constexpr std::string_view kStartName = "start";
inline constexpr std::int32_t kPageStep = 20;

// Raised when the address has no "start" parameter or its value is no number.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cuts text into items at the delimiter, the way address parameters are read here: blanks and
// control characters separate items like the delimiter does, a double-quoted item may hold
// anything ("" inside stands for one quote), "&&" gives an empty item, a delimiter at the very
// end gives a final empty item, and a zero byte ends the text. Never throws; any thread.
TStringList SplitDelimited(std::string_view text, char delimiter = '&', char quote = '"');

// Item 0, then "&" and each further item in order. Never throws; any thread.
std::string JoinParameters(const TStringList& parameters);

// Appends "&start=0&ndsp=20" when address does not contain "&start=" (case-sensitive).
// Returns true when it did. Never throws; any thread.
bool CompleteStartDetail(std::string& address);

// The address of the result page advance results after the one the address names: the address
// split into parameters, the first parameter named "start" (any case) replaced in its place by
// "start=" and its value + advance, wrapping in 32-bit arithmetic, and the parameters joined
// again. Throws EConvertError when there is no such parameter or its value is no number. Any
// thread.
std::string AdvancedPageAddress(std::string_view address, std::int32_t advance);

// The first page of a run: the address's own start, rebuilt as AdvancedPageAddress rebuilds it
// (advance 0), so the page the user gave is the first one read. Throws as AdvancedPageAddress.
std::string FirstPageAddress(std::string_view address);

// The next result page: AdvancedPageAddress by 20. Throws as AdvancedPageAddress.
std::string NextPageAddress(std::string_view address);

}  // namespace quorvane
