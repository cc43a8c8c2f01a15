// Just enough markdown reading to check the skill texts: headings and the
// command lines they show, both outside and inside fenced code blocks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skilltext {

struct Line {
  std::string text;
  bool inFence = false;  // inside a ``` block
  bool fenceMarker = false;
};

inline std::vector<Line> lines(std::string_view content) {
  std::vector<Line> out;
  bool inFence = false;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string text(content.substr(start, end - start));
    bool marker = text.starts_with("```");
    if (marker) inFence = !inFence;
    out.push_back({text, marker ? false : inFence, marker});
    start = end + 1;
  }
  return out;
}

// "## Notes", "### Tasks": every heading of level 2 and 3, outside code.
inline std::vector<std::string> headings(std::string_view content) {
  std::vector<std::string> out;
  for (const auto& line : lines(content)) {
    if (line.inFence || line.fenceMarker) continue;
    if (line.text.starts_with("## ") || line.text.starts_with("### ")) out.push_back(line.text);
  }
  return out;
}

// Inline code spans of the prose (a span may run across a line break).
inline std::vector<std::string> inlineSpans(std::string_view content) {
  std::string prose;
  for (const auto& line : lines(content)) {
    if (line.inFence || line.fenceMarker) {
      prose += "\n\n";  // a span never crosses a code block
      continue;
    }
    prose += line.text;
    prose += ' ';
  }
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = prose.find('`', at)) != std::string::npos) {
    std::size_t end = prose.find('`', at + 1);
    if (end == std::string::npos) break;
    std::string span = prose.substr(at + 1, end - at - 1);
    if (span.find("\n\n") == std::string::npos) out.push_back(span);
    at = end + 1;
  }
  return out;
}

// The lines of fenced code blocks, with backslash continuations joined and
// the bodies of here-documents left out.
inline std::vector<std::string> codeLines(std::string_view content) {
  std::vector<std::string> out;
  std::string pending;
  std::string heredocEnd;
  for (const auto& line : lines(content)) {
    if (!line.inFence) {
      heredocEnd.clear();
      continue;
    }
    if (!heredocEnd.empty()) {
      if (line.text == heredocEnd) heredocEnd.clear();
      continue;
    }
    std::string text = pending + line.text;
    if (text.ends_with("\\")) {
      pending = text.substr(0, text.size() - 1);
      continue;
    }
    pending.clear();
    if (auto at = text.find("<<"); at != std::string::npos) {
      std::string word = text.substr(at + 2);
      if (word.starts_with("-")) word.erase(0, 1);
      word = word.substr(0, word.find(' '));
      for (char quote : {'\'', '"'}) {
        if (word.size() >= 2 && word.front() == quote && word.back() == quote) word = word.substr(1, word.size() - 2);
      }
      heredocEnd = word;
    }
    out.push_back(text);
  }
  return out;
}

// Splits a shell line into simple commands and words: quotes are removed,
// pipes, lists and background marks separate commands, and redirections
// (with their targets), here-document marks and comments are dropped. A word
// such as <task-id> is a placeholder, not a redirection.
inline std::vector<std::vector<std::string>> shellCommands(const std::string& line) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool inWord = false;
  bool dropNext = false;
  auto finish = [&] {
    if (!inWord) return;
    if (dropNext) {
      dropNext = false;
    } else {
      commands.back().push_back(word);
    }
    word.clear();
    inWord = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\'' || c == '"') {
      std::size_t end = line.find(c, i + 1);
      if (end == std::string::npos) end = line.size();
      word += line.substr(i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else if (c == ' ' || c == '\t') {
      finish();
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '|' || c == ';' || c == '&') {
      if (c == '&' && i > 0 && line[i - 1] == '>') continue;  // 2>&1
      finish();
      if (i + 1 < line.size() && line[i + 1] == c) ++i;
      commands.emplace_back();
    } else if (c == '<' && !inWord) {
      std::size_t close = line.find('>', i);
      std::size_t space = line.find(' ', i);
      if (i + 1 < line.size() && line[i + 1] != '<' && line[i + 1] != ' ' && close != std::string::npos &&
          close < space) {
        word += line.substr(i, close - i + 1);  // <placeholder>
        inWord = true;
        i = close;
      } else {
        finish();
        while (i + 1 < line.size() && line[i + 1] == '<') ++i;
        if (i + 1 < line.size() && line[i + 1] == '-') ++i;
        dropNext = true;
        inWord = false;
      }
    } else if (c == '>') {
      if (inWord && (word == "2" || word == "1")) {
        word.clear();
        inWord = false;
      } else {
        finish();
      }
      if (i + 1 < line.size() && line[i + 1] == '>') ++i;
      if (i + 1 < line.size() && line[i + 1] == '&') {
        i += 2;  // >&1: the target is a descriptor
        continue;
      }
      dropNext = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  finish();
  std::vector<std::vector<std::string>> out;
  for (auto& command : commands) {
    while (!command.empty() && (command.front() == "nohup" || command.front() == "time")) {
      command.erase(command.begin());
    }
    if (!command.empty()) out.push_back(command);
  }
  return out;
}

// Every qv command line the text shows, as argument lists without "qv".
inline std::vector<std::vector<std::string>> qvCommandLines(std::string_view content) {
  std::vector<std::vector<std::string>> out;
  auto collect = [&](const std::string& line) {
    for (auto& command : shellCommands(line)) {
      if (command.front() == "qv") out.emplace_back(command.begin() + 1, command.end());
    }
  };
  for (const auto& line : codeLines(content)) collect(line);
  for (const auto& span : inlineSpans(content)) {
    if (span.starts_with("qv ")) collect(span);
  }
  return out;
}

}  // namespace skilltext
