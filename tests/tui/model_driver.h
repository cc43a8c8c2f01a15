// Drives tui::Model as the runtime would, without a terminal: messages go to
// Update, background commands run at once on the test's thread and their
// messages go back in, and what would take the terminal or end the program
// is recorded instead.
#pragma once

#include <string>
#include <vector>

#include "tui/command.h"
#include "tui/keys.h"
#include "tui/message.h"
#include "tui/model.h"

namespace tui_testing {

class Driver {
 public:
  explicit Driver(tui::Model model) : model(std::move(model)) {}

  // Init, then a window of the given size.
  void start(int width = 100, int height = 30) {
    run(model.Init());
    send(tui::WindowSizeMsg{width, height});
  }

  void send(const tui::Msg& msg) {
    auto [next, cmd] = model.Update(msg);
    model = std::move(next);
    run(cmd);
  }

  // Keys by name: "q", "enter", "ctrl+c"; text is typed one key per character.
  void key(const std::string& name) { send(tui::KeyMsg{name}); }
  void type(const std::string& text) {
    for (char c : text) key(std::string(1, c));
  }
  // Bytes the terminal sent in one read, decoded as the runtime decodes them.
  void read(std::string_view bytes) {
    tui::KeyDecoder decoder;
    auto keys = decoder.Feed(bytes);
    for (auto& k : decoder.Flush()) keys.push_back(std::move(k));
    for (const auto& k : keys) send(k);
  }
  void command(const std::string& line) {
    key(":");
    type(line);
    key("enter");
  }

  std::string frame() const { return model.View(); }

  tui::Model model;
  bool quit = false;
  // Commands that would have taken the terminal, newest last.
  std::vector<tui::Cmd> handOvers;
  // Timers that were started (not fired).
  int ticks = 0;

 private:
  void run(const tui::Cmd& cmd) {
    switch (cmd.kind()) {
      case tui::Cmd::Kind::None: return;
      case tui::Cmd::Kind::Quit: quit = true; return;
      case tui::Cmd::Kind::Tick: ++ticks; return;
      case tui::Cmd::Kind::Batch:
        for (const auto& child : cmd.children()) run(child);
        return;
      case tui::Cmd::Kind::Func: {
        tui::Msg msg = cmd.run();
        if (!msg.empty()) send(msg);
        return;
      }
      case tui::Cmd::Kind::ExecProcess:
      case tui::Cmd::Kind::ExecObject: handOvers.push_back(cmd); return;
    }
  }
};

}  // namespace tui_testing
