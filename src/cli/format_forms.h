// The image formats as people write them on the command line and in the settings file, turned
// into the format list the window's test reads.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::cli {

// What WrittenFormats made of a text: the format list, or why the text is none.
struct TFormatList {
  std::string list;   // "*.jpg *.png", or kEveryFormat; meaningful when error is empty
  std::string error;  // "no image format given", "jpg/png is no file extension"...
};

// Reads written as a list of extensions: words separated by blanks or commas, each with or
// without a leading "*." or ".", in any case ("jpg png", "*.JPG,*.png", ".webp"); "*", "*.*" or
// "all" for every extension (kEveryFormat). Each word is written in the window's form, "*." and
// the word lowered, joined by one blank, so a list the window wrote ("*.jpg *.jpeg *.png") comes
// back as it was and passes the same names under MatchesFormatList. A text of no word, or a word
// holding anything but letters, digits, "_", "+" and "-" after its "*." or ".", is an error.
// Never throws but std::bad_alloc; any thread.
TFormatList WrittenFormats(std::string_view written);

}  // namespace quorvane::cli
