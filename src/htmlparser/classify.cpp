/*
 * Sorts what the parser's tags carry into the lists of one TParsed. An "A" link is sorted twice:
 * the extension of its file name picks at most one pair, then its text picks one address list, or
 * the caller learns that none fits. Image, frame and meta tags skip both sortings and store their
 * attribute values directly. The functions keep no state between calls; everything lands in the
 * TParsed passed in.
 */
#include "htmlparser/classify.h"

#include <initializer_list>

#include "common/text.h"
#include "htmlparser/html_text.h"

namespace quorvane {
namespace {

bool EqualsAny(std::string_view extension, std::initializer_list<std::string_view> candidates) {
  for (const std::string_view candidate : candidates) {
    if (EqualsNoCase(extension, candidate)) return true;
  }
  return false;
}

// The pair a link's extension names, or nullptr. Tested in a fixed order; the first match wins.
TLocalRemote* PairOfExtension(TParsed& parsed, std::string_view extension) {
  // A substring test, so ".shtml" counts as well as ".htm"; the EqualsAny lists need the whole
  // extension, dot included.
  if (ContainsNoCase(extension, "HTM")) return &parsed.HTML();
  if (EqualsAny(extension, {".JPG", ".JPEG", ".GIF", ".TIF", ".PCX", ".PNG", ".BMP"})) {
    return &parsed.Image();
  }
  if (EqualsAny(extension, {".AVI", ".MP3", ".AU", ".MOV", ".MPG", ".MPEG"})) {
    return &parsed.Media();
  }
  if (EqualsAny(extension, {".JS", ".CLASS", ".JAVA"})) return &parsed.Java();
  if (EqualsAny(extension, {".ASP"})) return &parsed.ASP();
  if (EqualsAny(extension, {".PL", ".CGI"})) return &parsed.PERL();
  if (ContainsNoCase(extension, "PHP")) return &parsed.PHP();
  if (EqualsAny(extension, {".CAB"})) return &parsed.ActiveX();
  return nullptr;
}

}  // namespace

std::string LinkOfTag(std::string_view tag) {
  return std::string(GetAttrValue(GetAttribute(tag, "href")));
}

bool FileLinkByTypeAndKind(TParsed& parsed, const std::string& link) {
  // Only "HTTP://" counts as remote: "HTTPS://" and "FTP://" links are local.
  const bool remote = ContainsNoCase(link, "HTTP://");
  if (TLocalRemote* pair = PairOfExtension(parsed, FileNameExtension(URLFileName(link)))) {
    (remote ? pair->Remote() : pair->Local()).Add(link);
  }
  if (ContainsNoCase(link, "MAILTO:")) {
    // Cuts the seven characters of "mailto:", so "mailto:joe" is stored as "joe"; a bare "mailto:"
    // adds an empty entry.
    parsed.EMails().Add(link.size() > 7 ? link.substr(7) : std::string());
  } else if (ContainsNoCase(link, "FTP://")) {
    parsed.FTPlinks().Add(link);
  } else if (remote) {
    parsed.HTTPlinks().Add(link);
  } else if (link.find("://") == std::string::npos) {
    // Relative links such as "img/a.gif" end here, and so does an empty link.
    parsed.Locallinks().Add(link);
  } else {
    return true;
  }
  return false;
}

void FileImageSource(TParsed& parsed, std::string_view tag) {
  parsed.Images().Add(std::string(GetAttrValue(GetAttribute(tag, "src"))));
}

void FileFrameSource(TParsed& parsed, std::string_view tag) {
  parsed.FramePages().Add(std::string(GetAttrValue(GetAttribute(tag, "src"))));
}

void FileMeta(TParsed& parsed, std::string_view tag) {
  const std::string_view name = GetAttrValue(GetAttribute(tag, "name"));
  const std::string_view content = GetAttrValue(GetAttribute(tag, "content"));
  // Exact names only: "keywords" is not "keyword".
  if (EqualsNoCase(name, "KEYWORD")) {
    parsed.SetKeyword(std::string(content));
  } else if (EqualsNoCase(name, "DESCRIPTION")) {
    parsed.SetDescription(std::string(content));
  }
}

}  // namespace quorvane
