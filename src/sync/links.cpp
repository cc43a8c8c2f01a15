#include "sync/links.h"

#include <re2/re2.h>

#include <functional>

#include <fmt/format.h>

#include "sync/names.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

struct Patterns {
  RE2 resourceRef{"resource://([a-f0-9-]+)"};
  RE2 serviceTaskLink{R"re((?i)\[([^\]]*)\]\(tasks?://([a-f0-9-]+)\))re"};
  RE2 serviceNoteLink{R"re((?i)\[([^\]]*)\]\(note://([a-f0-9-]+)/([a-f0-9-]+)\))re"};
  RE2 localResourceLink{R"re((?i)(!?\[[^\]]*\])\(\./resources/([a-f0-9-]+)\.[a-zA-Z0-9]+\))re"};
  RE2 localTaskLink{R"re((?i)\[([^\]]*)\]\([^)]*"task://([a-f0-9-]+)"\))re"};
  RE2 localNoteLink{R"re((?i)\[([^\]]*)\]\([^)]*"note://([a-f0-9-]+)/([a-f0-9-]+)"\))re"};
  RE2 wikiLink{R"re(\[\[([^\]]+)\]\])re"};
  RE2 relativeLink{
      R"re(\[([^\]]*)\]\((\./)?([\w\-.% \x{4e00}-\x{9fff}\x{3000}-\x{303f}\x{ff00}-\x{ffef}]+\.md)\))re"};
  RE2 fencedCode{"(?s)```.*?```"};
  RE2 inlineCode{"`[^`]+`"};
  RE2 extension{R"re(\.([a-zA-Z0-9]+)(?:\?|$))re"};
};

// Compiled once, on first use, and only read afterwards.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

using Groups = std::vector<std::string_view>;

// The next match at or after `pos`, as views into `text`.
bool matchAt(const RE2& re, std::string_view text, std::size_t pos, Groups& groups) {
  // One slot more than the capturing groups: slot 0 is the whole match.
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(n));
  if (!re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, pieces.data(), n)) {
    return false;
  }
  groups.assign(static_cast<std::size_t>(n), std::string_view());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // A group that took no part in the match has null data and stays an empty view.
    if (pieces[i].data() != nullptr) groups[i] = std::string_view(pieces[i].data(), pieces[i].size());
  }
  return true;
}

// Replaces every match of `re` in `text` by what `rewrite` makes of its
// groups (group 0 is the whole match).
std::string replaceAll(std::string_view text, const RE2& re, const std::function<std::string(const Groups&)>& rewrite) {
  Groups groups;
  std::string out;
  std::size_t pos = 0;
  // `pos <= size` lets an empty match at the very end be found once.
  while (pos <= text.size() && matchAt(re, text, pos, groups)) {
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text.substr(pos, start - pos));
    out += rewrite(groups);
    pos = start + groups[0].size();
    if (groups[0].empty()) {  // never loop on an empty match
      if (pos < text.size()) out += text[pos];
      ++pos;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

struct Match {
  std::size_t start = 0;
  Groups groups;
};

std::vector<Match> findAll(std::string_view text, const RE2& re) {
  std::vector<Match> matches;
  std::size_t pos = 0;
  Groups groups;
  while (pos <= text.size() && matchAt(re, text, pos, groups)) {
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    matches.push_back({start, groups});
    // Moves at least one byte forward, so an empty match is not found again.
    pos = start + std::max<std::size_t>(groups[0].size(), 1);
  }
  return matches;
}

// Empty link text falls back to the kind: "" with "note" gives "note.md"; otherwise the text goes
// through NormalizeFilename with 100 as its limit and gets ".md".
std::string fileForLinkText(std::string_view linkText, std::string_view fallback) {
  return (linkText.empty() ? std::string(fallback) : NormalizeFilename(linkText, 100)) + ".md";
}

// Each link pattern holds a fixed part no text without it can match; most
// texts hold no link at all and are returned as they are, without a search.
constexpr std::string_view kLinkTarget = "](";
constexpr std::string_view kResourceScheme = "resource://";

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string ConvertURLsToApp(std::string_view text) {
  if (!holds(text, kLinkTarget)) return std::string(text);
  const Patterns& p = patterns();
  std::string out = replaceAll(text, p.localResourceLink, [](const Groups& g) {
    return fmt::format("{}(resource://{})", g[1], g[2]);
  });
  out = replaceAll(out, p.localNoteLink, [](const Groups& g) {
    return fmt::format("[{}](note://{}/{})", g[1], g[2], g[3]);
  });
  return replaceAll(out, p.localTaskLink, [](const Groups& g) {
    return fmt::format("[{}](task://{})", g[1], g[2]);
  });
}

std::string ConvertURLsToLocal(std::string_view text, const ResourceMap& resources, const TaskFilenameMap& taskFiles,
                               const NoteFilenameMap& noteFiles) {
  const Patterns& p = patterns();
  std::string out(text);
  if (holds(out, kResourceScheme)) {
    out = replaceAll(out, p.resourceRef, [&](const Groups& g) {
      auto it = resources.find(std::string(g[1]));
      if (it == resources.end()) return std::string(g[0]);
      return fmt::format("./resources/{}.{}", g[1], it->second.Extension);
    });
  }
  if (!holds(out, kLinkTarget)) return out;
  out = replaceAll(out, p.serviceNoteLink, [&](const Groups& g) {
    std::string key = fmt::format("{}/{}", g[2], g[3]);
    auto it = noteFiles.find(key);
    std::string file = it != noteFiles.end() ? it->second : fileForLinkText(g[1], "note");
    return fmt::format("[{}](./{} \"note://{}\")", g[1], file, key);
  });
  return replaceAll(out, p.serviceTaskLink, [&](const Groups& g) {
    auto it = taskFiles.find(std::string(g[2]));
    std::string file = it != taskFiles.end() ? it->second : fileForLinkText(g[1], "task");
    return fmt::format("[{}](./{} \"task://{}\")", g[1], file, g[2]);
  });
}

std::vector<std::string> ExtractResourceIDs(std::string_view text) {
  std::vector<std::string> ids;
  if (!holds(text, kResourceScheme)) return ids;
  // In order of appearance, duplicates kept.
  for (const auto& m : findAll(text, patterns().resourceRef)) ids.emplace_back(m.groups[1]);
  return ids;
}

std::string GetResourceExtension(std::string_view url) {
  Groups groups;
  // "photo.JPG?x=1" gives "jpg"; with no extension at the end or before a '?', the result is
  // "png".
  if (!matchAt(patterns().extension, url, 0, groups)) return "png";
  return text::ToLower(groups[1]);
}

std::string RemoveCodeBlocks(std::string_view text) {
  auto drop = [](const Groups&) { return std::string(); };
  // Fenced blocks go first, so their backticks are not paired as inline code; an unclosed fence is
  // left in place.
  return replaceAll(replaceAll(text, patterns().fencedCode, drop), patterns().inlineCode, drop);
}

// "Title#Part|Shown" gives File "Title", Heading "Part" and Display "Shown". The split is at the
// first '|' and then at the first '#', and each piece is trimmed.
WikiLink parseWikiLinkContent(std::string_view inner) {
  WikiLink link;
  std::string_view rest = inner;
  if (auto bar = inner.find('|'); bar != std::string_view::npos) {
    link.Display = text::TrimSpace(inner.substr(bar + 1));
    rest = text::TrimSpace(inner.substr(0, bar));
  }
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    link.Heading = text::TrimSpace(rest.substr(hash + 1));
    link.File = text::TrimSpace(rest.substr(0, hash));
  } else {
    link.File = text::TrimSpace(rest);
  }
  return link;
}

std::vector<WikiLink> ExtractWikiLinks(std::string_view text) {
  // The search runs on a code-free copy, so links inside code are not reported.
  std::string code = RemoveCodeBlocks(text);
  std::vector<WikiLink> links;
  for (const auto& m : findAll(code, patterns().wikiLink)) {
    WikiLink link = parseWikiLinkContent(m.groups[1]);
    link.Original = m.groups[0];
    links.push_back(std::move(link));
  }
  return links;
}

// Links whose title has no task are left as written; the shown text is Display, or File when
// Display is empty. Each replacement hits the first occurrence of the link's text still in `out`.
std::string ResolveWikilinksInContent(std::string_view text, const TitleToTaskIDMap& titles) {
  std::vector<WikiLink> links = ExtractWikiLinks(text);
  std::string out(text);
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    auto id = titles.find(NormalizeForLookup(it->File));
    if (id == titles.end()) continue;
    const std::string& shown = it->Display.empty() ? it->File : it->Display;
    auto pos = out.find(it->Original);
    if (pos == std::string::npos) continue;
    out.replace(pos, it->Original.size(), fmt::format("[{}](task://{})", shown, id->second));
  }
  return out;
}

std::string ResolveRelativeLinksInContent(std::string_view text, const TitleToTaskIDMap& titles) {
  if (titles.empty()) return std::string(text);
  std::string codeFree = RemoveCodeBlocks(text);
  // Matches are taken on the original text, so `start` indexes into it; working from the last back
  // keeps earlier offsets valid while replacements change the length.
  std::vector<Match> matches = findAll(text, patterns().relativeLink);
  std::string out(text);
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    std::string_view whole = it->groups[0];
    // A match whose text does not appear in the code-free copy lies in code and is skipped.
    if (codeFree.find(whole) == std::string::npos) continue;
    if (whole.find("resources/") != std::string_view::npos) continue;
    // Looked up by the linked file name, ".md" included, after NormalizeForLookup; the link text
    // is kept.
    auto id = titles.find(NormalizeForLookup(it->groups[3]));
    if (id == titles.end()) continue;
    out.replace(it->start, whole.size(), fmt::format("[{}](task://{})", it->groups[1], id->second));
  }
  return out;
}

}  // namespace qvsync
