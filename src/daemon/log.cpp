#include "daemon/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "api/wire.h"
#include "fileio/atomic_write.h"
#include "term/tty.h"
#include "text/terminal_safe.h"

namespace qvdaemon {
namespace {

std::mutex gWriteMutex;

std::string maskRaw(std::string_view text);

// Lines that quote a payload have it redacted already (RedactTokens); the
// literal key is masked in every line besides, whatever else it says.
void logLine(int fd, std::string_view line) {
  bool terminal = fd == STDOUT_FILENO ? term::StdoutIsTerminal() : term::StderrIsTerminal();
  std::string text = text::DisplayText(maskRaw(line), terminal);
  if (text.empty() || text.back() != '\n') text += '\n';
  std::lock_guard lock(gWriteMutex);
  // Nobody to tell when the log itself cannot be written.
  (void)fileio::WriteAll(fd, text);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Replaces the string value of every "auth_token" key, at any depth, as the
// key reads once decoded; whether any was found.
bool maskDecoded(api::wire::Json& value) {
  bool masked = false;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "auth_token" && it->is_string()) {
        *it = "***";
        masked = true;
      } else {
        masked = maskDecoded(*it) || masked;
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) masked = maskDecoded(element) || masked;
  }
  return masked;
}

// The text with what follows each literal "auth_token" key masked: for text
// that is no JSON document (a log line, a cut payload).
std::string maskRaw(std::string_view text) {
  static constexpr std::string_view kKey = "\"auth_token\"";
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t key = text.find(kKey, from);
    if (key == std::string_view::npos) break;
    std::size_t i = key + kKey.size();
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') {
      out.append(text.substr(from, i - from));
      from = i;
      continue;
    }
    ++i;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '"') {
      out.append(text.substr(from, i - from));
      from = i;
      continue;
    }
    // The string's end: the next quote not escaped by a backslash; a string
    // that never ends is masked to the end of the text.
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    out.append(text.substr(from, i + 1 - from));
    out.append("***");
    if (end >= text.size()) return out;
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string RedactTokens(std::string_view text) {
  // A document is masked as the daemon reads it, so no spelling of the key
  // ("auth_\u0074oken") slips past; the log then shows it re-serialised.
  auto document = api::wire::parse(text);
  if (!document) return PayloadText(text, std::unexpected(document.error()));
  if (maskDecoded(*document)) return document->dump(-1, ' ', false, api::wire::Json::error_handler_t::replace);
  return std::string(text);
}

std::string PayloadText(std::string_view text, const util::Status& decoded) {
  if (decoded) return RedactTokens(text);
  return fmt::format("({} bytes not shown: {})", text.size(), RefusalReason(decoded.error()));
}

std::string RefusalReason(const util::Error& error) {
  std::string_view message = error.message;
  // What the library read is quoted, and so is the token it expected: the
  // reason is what comes before the first quotation.
  if (message.find('\'') != std::string_view::npos) {
    for (std::string_view mark : {" - ", "; ", " '", ": '"}) {
      message = message.substr(0, message.find(mark));
    }
  }
  return std::string(message);
}

void LogOut(std::string_view line) { logLine(STDOUT_FILENO, line); }
void LogErr(std::string_view line) { logLine(STDERR_FILENO, line); }

}  // namespace qvdaemon
