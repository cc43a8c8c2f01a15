// Reading and writing config.yaml.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "config/config.h"
#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"
#include "sys/home.h"
#include "yaml/reader.h"
#include "yaml/scalar.h"

namespace config {
namespace {

// ---- Reading ----------------------------------------------------------------

struct DecodeError {
  std::string message;
};

std::string where(const yaml::Value& node) {
  if (node.line == 0) return "";
  return fmt::format("line {}: ", node.line);
}

std::string_view kindName(const yaml::Value& node) {
  if (node.isList()) return "a sequence";
  if (node.isMap()) return "a mapping";
  return "a scalar";
}

// What the decoded configuration may hold in all. YAML aliases let a small
// file stand for a huge one (ten thousand references to one large anchor);
// such a file is refused, never expanded in memory or written back out.
constexpr std::size_t kMaxDecodedBytes = 16u << 20;

// No real configuration comes near this; a larger file is refused rather
// than read into memory.
constexpr std::size_t kMaxConfigBytes = 16u << 20;

// A scalar of any kind reads as its text; null leaves the field empty.
void readText(const yaml::Value* node, std::string& out, std::string_view key) {
  if (node == nullptr || node->isNull()) return;
  if (!node->isScalar()) {
    throw DecodeError{fmt::format("{}cannot read {} as text for key {}", where(*node), kindName(*node), key)};
  }
  out = node->text;
}

void requireMapping(const yaml::Value& node, std::string_view what) {
  if (!node.isMap()) {
    throw DecodeError{fmt::format("{}cannot read {} as {}", where(node), kindName(node), what)};
  }
}

Context readContext(const yaml::Value* node) {
  Context context;
  if (node == nullptr || node->isNull()) return context;
  requireMapping(*node, "a context");
  readText(node->find("api_url"), context.api_url, "api_url");
  readText(node->find("token"), context.token, "token");
  readText(node->find("api_key"), context.api_key, "api_key");
  readText(node->find("user"), context.user, "user");
  return context;
}

Config readConfig(const yaml::Value& root) {
  Config config;
  if (root.isNull()) return config;
  requireMapping(root, "the configuration");
  readText(root.find("current-context"), config.current_context, "current-context");
  const yaml::Value* list = root.find("contexts");
  if (list != nullptr && !list->isNull()) {
    if (!list->isList()) {
      throw DecodeError{fmt::format("{}cannot read {} as a list of contexts", where(*list), kindName(*list))};
    }
    for (const auto& item : list->items) {
      NamedContext named;
      if (!item.isNull()) {
        requireMapping(item, "a named context");
        readText(item.find("name"), named.name, "name");
        named.context = readContext(item.find("context"));
      }
      config.contexts.push_back(std::move(named));
    }
  }
  return config;
}

LegacyConfig readLegacy(const yaml::Value& root) {
  LegacyConfig legacy;
  if (root.isNull()) return legacy;
  requireMapping(root, "the configuration");
  readText(root.find("api_url"), legacy.api_url, "api_url");
  readText(root.find("token"), legacy.token, "token");
  readText(root.find("api_key"), legacy.api_key, "api_key");
  return legacy;
}

util::Result<Config> parse(const std::string& text) {
  const yaml::Limits limits{.name = "the configuration",
                            .maxBytes = kMaxConfigBytes,
                            .maxDepth = 64,
                            .maxNodes = 100000,
                            .maxScalarBytes = kMaxDecodedBytes,
                            .aliases = true};
  auto root = yaml::ReadOne(text, limits);
  if (!root) return util::fail("failed to parse config: " + root.error().message);
  Config config;
  try {
    config = readConfig(*root);
  } catch (const DecodeError& e) {
    return util::fail("failed to parse config: " + e.message);
  }
  if (config.current_context.empty() && config.contexts.empty()) {
    // The older single-server form: one context named "default". A file
    // holding only an API key migrates too, or the next save would drop it.
    try {
      LegacyConfig legacy = readLegacy(*root);
      if (!legacy.api_url.empty() || !legacy.token.empty() || !legacy.api_key.empty()) {
        Context context;
        context.api_url = legacy.api_url.empty() ? std::string(kDefaultAPIURL) : legacy.api_url;
        context.token = legacy.token;
        context.api_key = legacy.api_key;
        config.current_context = "default";
        config.contexts = {NamedContext{"default", context}};
      }
    } catch (const DecodeError&) {
    }
  }
  return config;
}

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

// One scalar: plain when that reads back as the same text, else quoted.
std::string scalar(std::string_view value) { return yaml::Scalar(value); }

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

util::Result<std::string> ConfigPath() {
  auto dir = sys::ConfigDir();
  if (!dir) return dir;
  return *dir + "/config.yaml";
}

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
  auto dir = sys::ConfigDir();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = makeConfigDir(*dir); !made) return made;
  auto target = writeTarget(*dir + "/config.yaml");
  if (!target) return std::unexpected(target.error());
  return fileio::WriteFileAtomic(*target, encode(config));
}

}  // namespace config
