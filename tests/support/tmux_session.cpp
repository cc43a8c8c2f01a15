/*
 * Drives a program through tmux on a private server, one per object, so parallel tests share
 * nothing. The constructor wraps the program in an sh script that saves stty settings before and
 * after it and its exit status into a state folder in the home. The script then sleeps so the pane
 * stays readable. Every call goes through tmux(), which runs tmux on that socket with no
 * configuration via capture. The wait methods re-read the screen or the status file every 25 ms
 * until a deadline.
 */
#include "support/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/run_qv.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a program without a shell and returns its standard output. A command
// that has not finished within the bound is killed and fails the test with
// its name, so that a wedged tmux shows as what it is instead of as a test
// stopped by ctest's timeout with nothing said.
std::string capture(const std::vector<std::string>& argv) {
  constexpr auto kBound = std::chrono::seconds(30);
  int pipefd[2];
  // Close-on-exec: a child another thread starts meanwhile must not hold the
  // write end, or the read below would not see the end of the output.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return {};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    // Standard error and input go to /dev/null, so tmux cannot prompt and its messages stay out of
    // the captured output.
    if (int devnull = ::open("/dev/null", O_RDWR); devnull >= 0) ::dup2(devnull, 2), ::dup2(devnull, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  // The parent has already closed its write end, so read sees end of file once the child is done;
  // on a failed fork the read end is closed too and nothing is returned.
  if (pid < 0) {
    ::close(pipefd[0]);
    return {};
  }
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  bool timedOut = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{pipefd[0], POLLIN, 0};
    // A deadline already passed counts as a timeout without polling.
    const int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    // Only an expired bound marks a timeout; other poll errors just stop reading.
    if (ready == 0) timedOut = true;
    if (ready <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  if (timedOut) {
    std::string command;
    for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
    ADD_FAILURE() << command << ": still running after " << kBound.count() << " s; killed";
    ::kill(pid, SIGKILL);
  }
  // The child is always reaped, after SIGKILL on timeout too; its status is ignored and only the
  // output matters.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// pred is checked before the deadline, so a condition already true succeeds even with a zero
// timeout.
template <typename Pred>
bool poll(std::chrono::milliseconds timeout, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace

TmuxSession::TmuxSession(const TempHome& home, std::vector<std::string> argv, const TmuxOptions& options) {
  static std::atomic<int> counter{0};
  // The pid separates parallel test processes and the counter separates sessions within one, e.g.
  // "qv-test-4242-0".
  socket_ = "qv-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  stateDir_ = (home.path() / ".tmux-run").string();
  fs::create_directories(stateDir_);
  // A session started before in the same home left its results here.
  for (const char* name : {"status", "status.tmp", "before", "after"}) fs::remove(fs::path(stateDir_) / name);

  if (argv.empty()) argv.push_back(QV_BINARY);
  auto env = options.env;
  bool hasTerm = false;
  for (const auto& kv : env) hasTerm = hasTerm || kv.first == "TERM";
  if (!hasTerm) env.emplace_back("TERM", "xterm-256color");

  std::string program;
  for (const auto& arg : argv) program += (program.empty() ? "" : " ") + shellQuote(arg);
  const std::string dir = shellQuote(stateDir_);
  // The status goes to status.tmp and is then renamed, so waitForExit never reads a half-written
  // file. Because "after" is written before the rename, both stty snapshots exist once status
  // does.
  std::string script = "stty -g > " + dir + "/before; " + program + "; echo $? > " + dir + "/status.tmp; stty -g > " +
                       dir + "/after; mv " + dir + "/status.tmp " + dir + "/status; exec sleep 3600";
  // env -i drops the tmux server's environment, so the program sees only cleanEnvironment's
  // variables with HOME set to the temporary home.
  std::string command = "exec env -i";
  for (const auto& var : cleanEnvironment(home.path().string(), env)) command += " " + shellQuote(var);
  command += " sh -c " + shellQuote(script);

  std::vector<std::string> args = {"new-session", "-d", "-x", std::to_string(options.columns), "-y",
                                   std::to_string(options.rows)};
  if (!options.workingDir.empty()) args.insert(args.end(), {"-c", options.workingDir});
  args.push_back(command);
  tmux(args);
  // The session counts as started only if list-sessions on the private server prints something.
  started_ = !tmux({"list-sessions"}).empty();
}

// Killing the private server also ends the sleeping shell.
TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

std::string TmuxSession::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return capture(argv);
}

void TmuxSession::keys(const std::vector<std::string>& names) const {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

// With -l, words such as "Enter" are typed as letters rather than read as key names.
void TmuxSession::type(const std::string& text) const { tmux({"send-keys", "-t", "0", "-l", text}); }

void TmuxSession::resize(int columns, int rows) const {
  tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxSession::display(const std::string& format) const {
  std::string out = tmux({"display-message", "-p", "-t", "0", format});
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string TmuxSession::screen() const {
  std::string raw = tmux({"capture-pane", "-p", "-t", "0"});
  std::stringstream in(raw);
  std::string line, out;
  while (std::getline(in, line)) {
    // For an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the line
    // becomes empty.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

bool TmuxSession::waitFor(const std::string& text, std::chrono::milliseconds timeout) const {
  return poll(timeout, [&] { return screen().find(text) != std::string::npos; });
}

bool TmuxSession::waitForGone(const std::string& text, std::chrono::milliseconds timeout) const {
  return poll(timeout, [&] { return screen().find(text) == std::string::npos; });
}

std::optional<int> TmuxSession::waitForExit(std::chrono::milliseconds timeout) const {
  std::optional<int> status;
  poll(timeout, [&] {
    // The file appears only through the rename, so its number is complete; stoi ignores the
    // trailing newline.
    if (auto text = readFile(fs::path(stateDir_) / "status")) status = std::stoi(*text);
    return status.has_value();
  });
  return status;
}

bool TmuxSession::terminalRestored() const {
  auto before = readFile(fs::path(stateDir_) / "before");
  auto after = readFile(fs::path(stateDir_) / "after");
  // An empty "before" counts as not restored, so two failed snapshots cannot match.
  return before && after && !before->empty() && *before == *after;
}

}  // namespace testing_support
