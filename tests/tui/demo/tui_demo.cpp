// A small program on the terminal UI runtime for the tmux tests: it shows the
// size, its process ID, the keys it received and how the last hand-over
// ended. "x" hands the terminal to a shell that reads a line and exits 3;
// "c" to one that first shows its process ID, its open descriptors and its
// blocked and ignored signals; "q" quits.
#include <unistd.h>

#include <iostream>
#include <string>

#include "tui/program.h"

namespace {

struct Demo {
  int width = 0, height = 0;
  std::string keys;
  std::string exec = "none";

  tui::Cmd Init() { return {}; }

  std::pair<Demo, tui::Cmd> Update(const tui::Msg& msg) {
    Demo next = *this;
    if (auto* size = msg.as<tui::WindowSizeMsg>()) {
      next.width = size->width;
      next.height = size->height;
    }
    if (auto* status = msg.as<util::Status>()) next.exec = *status ? "ok" : status->error().message;
    if (auto* key = msg.as<tui::KeyMsg>()) {
      if (key->key == "q") return {next, tui::Quit()};
      if (key->key == "x") {
        return {next, tui::ExecProcess({"sh", "-c", "echo child ready; read x; echo \"child got $x\"; exit 3"},
                                       [](util::Status s) { return tui::Msg(s); })};
      }
      if (key->key == "c") {
        return {next, tui::ExecProcess({"sh", "-c",
                                        "echo \"child pid $$\"; echo \"fds $(ls /proc/self/fd | tr '\\n' ' ')\"; "
                                        "grep -E '^Sig(Blk|Ign)' /proc/self/status | tr '\\t' ' '; "
                                        "echo child ready; read x; exit 3"},
                                       [](util::Status s) { return tui::Msg(s); })};
      }
      next.keys += "<" + key->key + ">";
    }
    return {next, {}};
  }

  std::string View() {
    return "demo pid " + std::to_string(getpid()) + "\nsize " + std::to_string(width) + "x" + std::to_string(height) +
           "\nkeys " + keys + "\nexec " + exec + "\n" + std::string(static_cast<std::size_t>(width + 5), '=');
  }
};

}  // namespace

int main() {
  Demo demo;
  auto status = tui::RunModel(demo, {.altScreen = true});
  if (!status) {
    std::cerr << status.error().message << '\n';
    return 1;
  }
  return 0;
}
