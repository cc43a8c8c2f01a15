#include "cmd/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace cmd {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What the signal handler needs to put the terminal back. Written only while
// no handler of ours is installed.
int gTerminal = -1;
termios gSaved{};

extern "C" void restoreTerminalAndResignal(int signal) {
  ::tcsetattr(gTerminal, TCSANOW, &gSaved);
  // SA_RESETHAND already put the default action back, so once this handler
  // returns the signal ends the process the way the user asked for.
  ::raise(signal);
}

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Echo off for the life of the object; the saved settings return on every
// path out, and the ending signals restore them before they end the process.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {}

  util::Status start() {
    termios current{};
    if (::tcgetattr(fd_, &current) != 0) return util::fail(errnoText(errno));
    gTerminal = fd_;
    gSaved = current;

    struct sigaction action {};
    action.sa_handler = restoreTerminalAndResignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      // A signal the process was started to ignore (nohup) stays ignored.
      if (previous_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(kEndingSignals[i], &action, nullptr);
      installed_[i] = true;
    }

    termios quiet = current;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    quiet.c_iflag |= ICRNL;
    if (::tcsetattr(fd_, TCSANOW, &quiet) != 0) {
      int err = errno;
      stop();
      return util::fail(errnoText(err));
    }
    active_ = true;
    return {};
  }

  ~EchoOff() { stop(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void stop() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &gSaved);
    active_ = false;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      if (installed_[i]) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
      installed_[i] = false;
    }
  }

  int fd_;
  bool active_ = false;
  struct sigaction previous_[kSignalCount] {};
  bool installed_[kSignalCount] = {};
};

}  // namespace

util::Result<std::string> readLine(int fd, bool acceptUnterminated) {
  std::string line;
  for (;;) {
    char byte = 0;
    ssize_t got = ::read(fd, &byte, 1);
    if (got == 1) {
      if (byte == '\n') return line;
      line += byte;
      continue;
    }
    if (got == 0) {
      if (!acceptUnterminated || line.empty()) return util::fail("EOF");
      return line;
    }
    if (errno == EINTR) continue;
    return util::fail(errnoText(errno));
  }
}

util::Result<std::string> readPassword(int fd) {
  EchoOff echoOff(fd);
  if (auto started = echoOff.start(); !started) return std::unexpected(started.error());
  return readLine(fd, true);
}

}  // namespace cmd
