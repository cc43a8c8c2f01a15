/*
 * Creates private folders for the daemon's state.
 */
#include "daemon/files.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "fileio/errors.h"

namespace qvdaemon {

util::Status makePrivateDir(const std::string& path) {
  // Starting the search at index 1 skips an absolute path's root slash: "/a/b" tries "/a", then
  // the whole "/a/b" once find returns npos.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(fileio::SysError("mkdir", prefix, errno));
    }
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(fileio::SysError("mkdir", path, errno));
  if (!S_ISDIR(st.st_mode)) return util::fail(fmt::format("mkdir {}: not a directory", path));
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so a folder at 02700 is also
  // reset to 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    return std::unexpected(fileio::SysError("chmod", path, errno));
  }
  return {};
}

}  // namespace qvdaemon
