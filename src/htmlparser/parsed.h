// What the HTML parser files while it scans: the links, sources and meta data of the pages it
// has seen. Owned by THTMLParser; callers read the lists and may change their contents, but the
// objects themselves are never replaced. Not thread-safe: use from the thread that scans.
#pragma once

#include <string>

#include "common/string_list.h"

namespace quorvane {

// The links of one kind of resource, split by whether they are remote ("HTTP://" in them).
class TLocalRemote {
 public:
  TLocalRemote() = default;
  TLocalRemote(const TLocalRemote&) = delete;
  TLocalRemote& operator=(const TLocalRemote&) = delete;

  TStringList& Local() { return local_; }
  const TStringList& Local() const { return local_; }
  TStringList& Remote() { return remote_; }
  const TStringList& Remote() const { return remote_; }

 private:
  TStringList local_;  // created first
  TStringList remote_;
};

// The parse results. The seven plain lists describe the last scan only (THTMLParser::Execute
// clears them); the eight pairs and the three texts collect over every scan since creation.
class TParsed {
 public:
  TParsed() = default;
  TParsed(const TParsed&) = delete;
  TParsed& operator=(const TParsed&) = delete;

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& Keyword() const { return keyword_; }
  void SetKeyword(std::string keyword) { keyword_ = std::move(keyword); }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string description) { description_ = std::move(description); }

  TLocalRemote& HTML() { return html_; }
  TLocalRemote& Image() { return image_; }
  TLocalRemote& Media() { return media_; }
  TLocalRemote& Java() { return java_; }
  TLocalRemote& ActiveX() { return activex_; }
  TLocalRemote& ASP() { return asp_; }
  TLocalRemote& PHP() { return php_; }
  TLocalRemote& PERL() { return perl_; }
  const TLocalRemote& HTML() const { return html_; }
  const TLocalRemote& Image() const { return image_; }
  const TLocalRemote& Media() const { return media_; }
  const TLocalRemote& Java() const { return java_; }
  const TLocalRemote& ActiveX() const { return activex_; }
  const TLocalRemote& ASP() const { return asp_; }
  const TLocalRemote& PHP() const { return php_; }
  const TLocalRemote& PERL() const { return perl_; }

  TStringList& Hyperlinks() { return hyperlinks_; }
  TStringList& Images() { return images_; }
  TStringList& EMails() { return emails_; }
  TStringList& HTTPlinks() { return http_links_; }
  TStringList& FTPlinks() { return ftp_links_; }
  TStringList& Locallinks() { return local_links_; }
  TStringList& FramePages() { return frame_pages_; }
  const TStringList& Hyperlinks() const { return hyperlinks_; }
  const TStringList& Images() const { return images_; }
  const TStringList& EMails() const { return emails_; }
  const TStringList& HTTPlinks() const { return http_links_; }
  const TStringList& FTPlinks() const { return ftp_links_; }
  const TStringList& Locallinks() const { return local_links_; }
  const TStringList& FramePages() const { return frame_pages_; }

  // Empties the seven plain lists, in declared order; the pairs and texts stay. Never throws.
  void ClearScanLists();

 private:
  // Declared in the order they are created: the plain lists, then the pairs.
  TStringList hyperlinks_;
  TStringList images_;
  TStringList emails_;
  TStringList http_links_;
  TStringList ftp_links_;
  TStringList local_links_;
  TStringList frame_pages_;
  TLocalRemote html_;
  TLocalRemote image_;
  TLocalRemote media_;
  TLocalRemote java_;
  TLocalRemote activex_;
  TLocalRemote php_;
  TLocalRemote asp_;
  TLocalRemote perl_;
  std::string title_;
  std::string keyword_;
  std::string description_;
};

}  // namespace quorvane
