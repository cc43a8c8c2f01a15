// The message loop of the terminal UI. One thread, the caller's, owns the
// model: it calls Init once, then Update for every message and View after
// them, and draws what View returns. Commands run in the background and send
// their message back to the loop; commands that take the terminal run in the
// loop's place, which reads no key meanwhile.
//
// A model is any type with
//
//   tui::Cmd Init();
//   std::pair<M, tui::Cmd> Update(const tui::Msg& msg);   // the next model
//   std::string View();
//
// and runs with tui::RunModel(model, options).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "tui/command.h"
#include "tui/message.h"
#include "util/result.h"

namespace tui {

struct ProgramOptions {
  bool altScreen = false;  // draw on the alternate screen, leaving the user's screen as it was
  int input = 0;           // the terminal's input and output
  int output = 1;
};

struct App {
  std::function<Cmd()> init;
  std::function<Cmd(const Msg&)> update;
  std::function<std::string()> view;
};

// Runs until a Quit command or a QuitMsg. The terminal is given back as it
// was on every way out: a normal end, an error, and SIGTERM, SIGHUP, SIGINT
// or SIGQUIT sent to the process, which then ends it as the signal would
// have. Fails when input or output is not a terminal, or when the terminal
// fails. Background commands still running are not waited for.
util::Status RunProgram(App app, const ProgramOptions& options = {});

template <typename M>
util::Status RunModel(M& model, const ProgramOptions& options = {}) {
  return RunProgram({[&model] { return model.Init(); },
                     [&model](const Msg& msg) {
                       auto [next, cmd] = model.Update(msg);
                       model = std::move(next);
                       return cmd;
                     },
                     [&model] { return model.View(); }},
                    options);
}

}  // namespace tui
