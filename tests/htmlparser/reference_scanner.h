// A deliberately plain model of the tag scanner: the lines joined into one text and walked one
// character at a time, building the tag buffer and the text run as strings, and following the
// HTML comments ("<!--" to "-->") for the comment state of every tag handed on. The parser's
// own scanner jumps from "<" to ">" in place; tests and the fuzzer compare the two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "htmlparser/classify.h"
#include "htmlparser/event_log.h"
#include "htmlparser/html_text.h"
#include "htmlparser/parsed.h"

namespace quorvane::testing {

class TReferenceScanner {
 public:
  TParsed parsed;
  TEventLog log;
  // For every "tag:" event of the log, in order: whether the tag starts inside a comment.
  std::vector<bool> tags_in_comment;

  void Execute(const std::vector<std::string>& lines) {
    parsed.ClearScanLists();
    bool inside = false;
    std::string tag_buffer;
    std::string run;
    bool in_comment = false;
    bool tag_in_comment = false;  // the comment state at the tag's last "<"
    std::string text;
    for (const std::string& line : lines) text += line;
    {
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
          if (text.compare(i, 4, "<!--") == 0) in_comment = true;
          tag_in_comment = in_comment;
        }
        if (!inside && c == '<') {
          if (!run.empty()) DoText(run);
          run.clear();
          inside = true;
          tag_buffer += c;
        } else if (inside && c == '>') {
          tag_buffer += c;
          tag_in_comment_ = tag_in_comment;
          DoTag(tag_buffer.substr(tag_buffer.rfind('<') + 1));
          inside = false;
          tag_buffer.clear();
        } else if (inside) {
          tag_buffer += c;
        } else {
          run += c;
        }
        if (c == '>' && i >= 2 && text[i - 1] == '-' && text[i - 2] == '-') in_comment = false;
      }
    }
  }

 private:
  void DoText(const std::string& text) {
    if (in_title_) {
      title_text_ = text;
    } else {
      log.Add("text", text);
    }
  }

  void DoTag(std::string tag) {
    if (in_title_ && AsciiUpper(tag).find("/TITLE") == std::string::npos) {
      title_text_ += "<" + tag + ">";
      return;
    }
    tag = std::string(Trim(tag));
    if (tag.find("!--") == std::string::npos) {
      log.Add("tag", tag);
      tags_in_comment.push_back(tag_in_comment_);
    }
    const std::string word = AsciiUpper(tag.substr(0, tag.find(' ')));
    if (word == "A") {
      const std::string link = LinkOfTag(tag);
      if (FileLinkByTypeAndKind(parsed, link)) log.Add("hyperlink", link);
      parsed.Hyperlinks().Add(link);
    } else if (word == "IMG") {
      FileImageSource(parsed, tag);
    } else if (word == "FRAME") {
      FileFrameSource(parsed, tag);
    } else if (word == "META") {
      FileMeta(parsed, tag);
    } else if (word == "!--") {
      log.Add("comment", tag.size() >= 8 ? tag.substr(4, tag.size() - 7) : std::string());
    } else if (word == "TITLE") {
      in_title_ = true;
    } else if (word == "/TITLE") {
      in_title_ = false;
      parsed.SetTitle(title_text_);
      title_text_.clear();
    }
  }

  bool in_title_ = false;
  std::string title_text_;
  bool tag_in_comment_ = false;
};

}  // namespace quorvane::testing
