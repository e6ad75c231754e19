// Everything a TParsed holds as one text, list by list, for whole-object comparisons.
#pragma once

#include <string>

#include "htmlparser/parsed.h"

namespace quorvane::testing {

// Appends one line to out, keeping list order and duplicates. Items "a" and "" under X give "X:
// [a] []", while an empty list gives just "X:", so the brackets tell an empty item from none.
inline void DumpList(std::string& out, const char* name, const TStringList& list) {
  out += name;
  out += ":";
  for (const std::string& item : list.Items()) {
    out += " [";
    out += item;
    out += "]";
  }
  out += "\n";
}

// Callers compare two of these dumps as strings, so a list left out here could differ without any
// test noticing.
inline std::string DumpParsed(const TParsed& parsed) {
  std::string out = "Title: [" + parsed.Title() + "]\nKeyword: [" + parsed.Keyword() +
                    "]\nDescription: [" + parsed.Description() + "]\n";
  const std::pair<const char*, const TLocalRemote*> pairs[] = {
      {"HTML", &parsed.HTML()}, {"Image", &parsed.Image()},     {"Media", &parsed.Media()},
      {"Java", &parsed.Java()}, {"ActiveX", &parsed.ActiveX()}, {"ASP", &parsed.ASP()},
      {"PHP", &parsed.PHP()},   {"PERL", &parsed.PERL()}};
  for (const auto& [name, pair] : pairs) {
    // The temporary string behind c_str() lives until the call returns, and DumpList copies the
    // name into out before then.
    DumpList(out, (std::string(name) + ".Local").c_str(), pair->Local());
    DumpList(out, (std::string(name) + ".Remote").c_str(), pair->Remote());
  }
  DumpList(out, "Hyperlinks", parsed.Hyperlinks());
  DumpList(out, "Images", parsed.Images());
  DumpList(out, "EMails", parsed.EMails());
  DumpList(out, "HTTPlinks", parsed.HTTPlinks());
  DumpList(out, "FTPlinks", parsed.FTPlinks());
  DumpList(out, "Locallinks", parsed.Locallinks());
  DumpList(out, "FramePages", parsed.FramePages());
  return out;
}

}  // namespace quorvane::testing
