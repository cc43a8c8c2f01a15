// Reading and writing config.yaml. yaml-cpp stays inside this file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "config/config.h"
#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"
#include "frontmatter/yaml.h"
#include "util/byte_budget.h"

namespace config {
namespace {

util::Result<std::string> homeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return util::fail("$HOME is not defined");
}

// ---- Reading ----------------------------------------------------------------

struct DecodeError {
  std::string message;
};

std::string where(const YAML::Node& node) {
  if (node.Mark().is_null()) return "";
  return fmt::format("line {}: ", node.Mark().line + 1);
}

std::string_view kindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar: return "a scalar";
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a mapping";
    default: return "a value";
  }
}

// What the decoded configuration may hold in all. YAML aliases let a small
// file stand for a huge one (ten thousand references to one large anchor);
// such a file is refused, never expanded in memory or written back out.
constexpr std::size_t kMaxDecodedBytes = 16u << 20;

void spend(util::ByteBudget& budget, std::size_t bytes) {
  if (!budget.spend(bytes)) {
    throw DecodeError{fmt::format("the configuration expands to more than {} bytes", budget.limit())};
  }
}

// A scalar of any kind reads as its text; null leaves the field empty.
void readText(const YAML::Node& node, std::string& out, std::string_view key, util::ByteBudget& budget) {
  if (!node || node.IsNull()) return;
  if (!node.IsScalar()) {
    throw DecodeError{fmt::format("{}cannot read {} as text for key {}", where(node), kindName(node), key)};
  }
  spend(budget, node.Scalar().size());
  out = node.Scalar();
}

void requireMapping(const YAML::Node& node, std::string_view what) {
  if (!node.IsMap()) {
    throw DecodeError{fmt::format("{}cannot read {} as {}", where(node), kindName(node), what)};
  }
}

Context readContext(const YAML::Node& node, util::ByteBudget& budget) {
  Context context;
  if (!node || node.IsNull()) return context;
  requireMapping(node, "a context");
  readText(node["api_url"], context.api_url, "api_url", budget);
  readText(node["token"], context.token, "token", budget);
  readText(node["api_key"], context.api_key, "api_key", budget);
  readText(node["user"], context.user, "user", budget);
  return context;
}

Config readConfig(const YAML::Node& root, util::ByteBudget& budget) {
  Config config;
  if (!root || root.IsNull()) return config;
  requireMapping(root, "the configuration");
  readText(root["current-context"], config.current_context, "current-context", budget);
  const YAML::Node list = root["contexts"];
  if (list && !list.IsNull()) {
    if (!list.IsSequence()) {
      throw DecodeError{fmt::format("{}cannot read {} as a list of contexts", where(list), kindName(list))};
    }
    for (const auto& item : list) {
      // Every entry costs, empty ones too: a list of nulls is no smaller.
      spend(budget, sizeof(NamedContext));
      NamedContext named;
      if (item && !item.IsNull()) {
        requireMapping(item, "a named context");
        readText(item["name"], named.name, "name", budget);
        named.context = readContext(item["context"], budget);
      }
      config.contexts.push_back(std::move(named));
    }
  }
  return config;
}

LegacyConfig readLegacy(const YAML::Node& root, util::ByteBudget& budget) {
  LegacyConfig legacy;
  if (!root || root.IsNull()) return legacy;
  requireMapping(root, "the configuration");
  readText(root["api_url"], legacy.api_url, "api_url", budget);
  readText(root["token"], legacy.token, "token", budget);
  readText(root["api_key"], legacy.api_key, "api_key", budget);
  return legacy;
}

util::Result<Config> parse(const std::string& text) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return util::fail(std::string("failed to parse config: ") + e.what());
  }
  Config config;
  util::ByteBudget budget(kMaxDecodedBytes);
  try {
    config = readConfig(root, budget);
  } catch (const DecodeError& e) {
    return util::fail("failed to parse config: " + e.message);
  } catch (const YAML::Exception& e) {
    return util::fail(std::string("failed to parse config: ") + e.what());
  }
  if (config.current_context.empty() && config.contexts.empty()) {
    // The older single-server form: one context named "default". A file
    // holding only an API key migrates too, or the next save would drop it.
    try {
      LegacyConfig legacy = readLegacy(root, budget);
      if (!legacy.api_url.empty() || !legacy.token.empty() || !legacy.api_key.empty()) {
        Context context;
        context.api_url = legacy.api_url.empty() ? std::string(kDefaultAPIURL) : legacy.api_url;
        context.token = legacy.token;
        context.api_key = legacy.api_key;
        config.current_context = "default";
        config.contexts = {NamedContext{"default", context}};
      }
    } catch (const DecodeError&) {
    } catch (const YAML::Exception&) {
    }
  }
  return config;
}

// No real configuration comes near this; a larger file is refused rather
// than read into memory.
constexpr std::size_t kMaxConfigBytes = 16u << 20;

util::Result<std::string> readFile(const std::string& path, bool& missing) {
  missing = false;
  auto content = fileio::ReadRegularFile(path, kMaxConfigBytes);
  if (content) return std::move(*content);
  if (content.error().err == ENOENT) {
    missing = true;
    return std::string();
  }
  const char* op = content.error().err != 0 ? "open" : "read";
  return util::fail(fmt::format("{} {}: {}", op, path, content.error().reason));
}

// ---- Writing ----------------------------------------------------------------

bool looksTyped(std::string_view value) {
  if (frontmatter::PlainScalarIsTyped(value)) return true;
  // Beyond what readers type: the words in any case.
  static constexpr std::string_view words[] = {"true", "false", "yes", "no", "on", "off", "y", "n", "null", "~"};
  std::string lower(value);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (auto word : words) {
    if (lower == word) return true;
  }
  // Anything that starts like a number (123, -1.5, .5, 0x1F, 1e3, 2025-06-01)
  // is quoted so that no reader takes it for one.
  char first = value.front();
  return std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' ||
         (first == '.' && value.size() > 1 && std::isdigit(static_cast<unsigned char>(value[1])));
}

bool plainSafe(std::string_view value) {
  if (value.empty() || looksTyped(value) || value.back() == ':') return false;
  char first = value.front();
  if (!std::isalnum(static_cast<unsigned char>(first)) && first != '/' && first != '_' && first != '.') return false;
  for (unsigned char c : value) {
    if (std::isalnum(c)) continue;
    if (std::string_view("._/:@+=~-").find(char(c)) == std::string_view::npos) return false;
  }
  return true;
}

// One scalar: plain when that reads back as the same text, else double-quoted.
std::string scalar(std::string_view value) {
  if (plainSafe(value)) return std::string(value);
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02X}", c);
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string encode(const Config& config) {
  std::string out;
  out += "current-context: " + scalar(config.current_context) + "\n";
  if (config.contexts.empty()) {
    out += "contexts: []\n";
    return out;
  }
  out += "contexts:\n";
  for (const auto& named : config.contexts) {
    const Context& c = named.context;
    out += "    - name: " + scalar(named.name) + "\n";
    out += "      context:\n";
    out += "        api_url: " + scalar(c.api_url) + "\n";
    if (!c.token.empty()) out += "        token: " + scalar(c.token) + "\n";
    if (!c.api_key.empty()) out += "        api_key: " + scalar(c.api_key) + "\n";
    if (!c.user.empty()) out += "        user: " + scalar(c.user) + "\n";
  }
  return out;
}

// Creates the folder and its missing parents (0700); the qv folder itself is
// tightened to 0700 when it exists with looser modes.
util::Status makeConfigDir(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(fileio::SysError("mkdir", part, errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(fileio::SysError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(util::Error{fmt::format("mkdir {}: not a directory", dir)});
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0) {
    return std::unexpected(fileio::SysError("chmod", dir, errno));
  }
  return {};
}

// Where the bytes go: config.yaml itself, or the file its symlink points to
// (the link is kept, so a dotfiles setup stays intact).
util::Result<std::string> writeTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return std::unexpected(fileio::SysError("readlink", target, errno));
    std::string link(buffer, static_cast<size_t>(n));
    if (link.starts_with('/')) {
      target = link;
    } else {
      target = target.substr(0, target.rfind('/') + 1) + link;
    }
  }
  return std::unexpected(util::Error{fmt::format("open {}: too many levels of symbolic links", path)});
}

}  // namespace

util::Result<std::string> ConfigDir() {
  auto home = homeDir();
  if (!home) return home;
  return *home + "/.config/qv";
}

util::Result<std::string> ConfigPath() {
  auto dir = ConfigDir();
  if (!dir) return dir;
  return *dir + "/config.yaml";
}

util::Result<Config> Load() { return Load(Selection::FromProcess()); }

util::Result<Config> Load(const Selection& selection) {
  auto path = ConfigPath();
  if (!path) return std::unexpected(path.error());
  bool missing = false;
  auto text = readFile(*path, missing);
  if (!text) return std::unexpected(text.error());
  if (missing) {
    Config empty;
    empty.current_context = "default";
    return empty;
  }
  auto config = parse(*text);
  if (!config) return config;
  if (selection.explicitContext()) {
    config->current_context = selection.context;
  } else if (!selection.env.context.empty()) {
    config->current_context = selection.env.context;
  }
  return config;
}

util::Status Save(const Config& config) {
  auto dir = ConfigDir();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = makeConfigDir(*dir); !made) return made;
  auto target = writeTarget(*dir + "/config.yaml");
  if (!target) return std::unexpected(target.error());
  return fileio::WriteFileAtomic(*target, encode(config));
}

}  // namespace config
