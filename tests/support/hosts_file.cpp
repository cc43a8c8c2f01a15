/*
 * Writes a numbered hosts file and shell wrapper for each answer; the wrapper runs qv in a new
 * user and mount namespace with that file bound over /etc/hosts, and around() points a run at the
 * newest wrapper.
 */
#include "support/hosts_file.h"

#include <sys/stat.h>

#include <cstdlib>

#ifndef QV_BINARY
#error "QV_BINARY must name the built qv executable"
#endif

namespace testing_support {

HostsFile::HostsFile() {
  dir_.write("nsswitch.conf", "hosts: files\n");
  // Writes the first wrapper, so a run works before any answer() call and only localhost resolves.
  answer("");
}

std::string HostsFile::Unavailable() {
  if (std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") != 0) {
    return "this machine does not let a test start a user and mount namespace";
  }
  return "";
}

void HostsFile::answer(const std::string& lines) {
  // A file of its own for each answer, so that a run started earlier keeps
  // reading the one it bound.
  ++answers_;
  const std::string hosts = "hosts-" + std::to_string(answers_);
  const std::string wrapper = "resolve-" + std::to_string(answers_);
  dir_.write(hosts, "127.0.0.1 localhost\n" + lines);
  const std::string dir = dir_.path().string();
  // If either bind mount fails, the wrapper exits 125 before qv starts; QV_BINARY becomes the
  // inner shell's $0 and is exec'd with the wrapper's arguments.
  dir_.write(wrapper, "#!/bin/sh\n"
                      "exec unshare --user --map-root-user --mount sh -c '\n"
                      "  mount --bind \"" + dir + "/" + hosts + "\" /etc/hosts &&\n"
                      "  mount --bind \"" + dir + "/nsswitch.conf\" /etc/nsswitch.conf || exit 125\n"
                      "  exec \"$0\" \"$@\"' \"" QV_BINARY "\" \"$@\"\n");
  ::chmod((dir_.path() / wrapper).c_str(), 0700);
}

RunOptions HostsFile::around(RunOptions options) const {
  options.binary = (dir_.path() / ("resolve-" + std::to_string(answers_))).string();
  return options;
}

}  // namespace testing_support
