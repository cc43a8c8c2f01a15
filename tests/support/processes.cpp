/*
 * Reads process state from /proc, and forks a child that takes a one-byte write lock on a file and
 * reports back through a close-on-exec pipe; endChild kills and reaps such a child.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace testing_support {

bool processEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  // The state letter comes two characters after the last ')', because the command name in
  // parentheses may itself contain one.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::vector<int> childrenOf(int pid) {
  const std::string id = std::to_string(pid);
  std::ifstream list("/proc/" + id + "/task/" + id + "/children");
  std::vector<int> out;
  for (int child; list >> child;) out.push_back(child);
  return out;
}

int holdFirstByte(const std::string& path, int recorded, const char* program) {
  // The child of a process with threads may only make calls that are safe
  // in a signal handler: everything it needs is made here.
  const std::string given = std::to_string(recorded);
  int ready[2];
  // With close-on-exec, a successful exec closes the child's write end, so the parent reads end of
  // file; a child that fails writes 'f' instead.
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    char failed = 'f';
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    // F_SETLK does not wait, so a lock held elsewhere fails at once.
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) {
      [[maybe_unused]] ssize_t n = ::write(ready[1], &failed, 1);
      ::_exit(1);
    }
    char own[24];
    std::size_t len = 0;
    const char* text = given.c_str();
    if (recorded == 0) {
      char digits[24];
      std::size_t count = 0;
      // The digits are built last first and then reversed, without allocating: PID 4213 gives
      // "3124", then "4213" in `own`.
      for (pid_t self = ::getpid(); self > 0; self /= 10) digits[count++] = static_cast<char>('0' + self % 10);
      while (count > 0) own[len++] = digits[--count];
      text = own;
    } else {
      len = given.size();
    }
    if (::write(fd, text, len) != static_cast<ssize_t>(len)) {
      [[maybe_unused]] ssize_t n = ::write(ready[1], &failed, 1);
      ::_exit(1);
    }
    if (program != nullptr) {
      // The parent hears `ready` close as the program starts.
      ::execl(program, program, "300", static_cast<char*>(nullptr));
      [[maybe_unused]] ssize_t n = ::write(ready[1], &failed, 1);
      ::_exit(1);
    }
    ::close(ready[1]);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char said = 0;
  // A failed fork counts as one byte read, and so does an 'f'; only end of file means the child is
  // ready.
  ssize_t n = pid > 0 ? ::read(ready[0], &said, 1) : 1;
  ::close(ready[0]);
  if (n != 0) {
    if (pid > 0) endChild(pid);
    return -1;
  }
  return pid;
}

void endChild(int pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace testing_support
