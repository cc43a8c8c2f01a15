#include "daemon/pidfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include <fmt/format.h>

#include "daemon/files.h"
#include "fileio/atomic_write.h"
#include "fileio/read_file.h"
#include "sys/home.h"

namespace qvdaemon {

std::string pidFilePath() {
  auto dir = sys::ConfigDir();
  return (dir ? *dir : std::string("/.config/qv")) + "/daemon.pid";
}

util::Status WritePIDFile() {
  std::string path = pidFilePath();
  if (auto made = makePrivateDir(path.substr(0, path.rfind('/'))); !made) return made;
  return fileio::WriteFileAtomic(path, std::to_string(::getpid()), 0600);
}

util::Result<int> ReadPIDFile() {
  std::string path = pidFilePath();
  // It holds one number; anything larger is not ours.
  auto content = fileio::ReadRegularFile(path, 4096);
  if (!content) return util::fail(fmt::format("open {}: cannot read the file", path));
  const std::string& text = *content;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long long pid = 0;
  std::size_t digits = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && pid <= INT_MAX) {
    pid = pid * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0) return util::fail(fmt::format("{}: no process ID", path));
  if (negative || pid <= 1 || pid > INT_MAX) return util::fail(fmt::format("{}: invalid process ID", path));
  return static_cast<int>(pid);
}

void removePIDFile() {
  auto recorded = ReadPIDFile();
  if (recorded && *recorded == ::getpid()) ::unlink(pidFilePath().c_str());
}

bool IsThisProgram(int pid) {
  // The same file on disk, even when it has been replaced since it started.
  struct stat theirs {}, ours {};
  if (::stat(fmt::format("/proc/{}/exe", pid).c_str(), &theirs) != 0) return false;
  if (::stat("/proc/self/exe", &ours) != 0) return false;
  return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

}  // namespace qvdaemon
