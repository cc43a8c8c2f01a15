/*
 * Implements Cmd as a handle to shared, immutable Data. Each factory fills one Data with its kind
 * and payload, and the accessors read it back. An empty handle answers with None, zero or empty
 * values. Copies of a Cmd share the same Data.
 */
#include "tui/command.h"

namespace tui {

// One struct holds the fields of every kind; each factory sets only those its kind reads, and the
// rest stay at their defaults.
struct Cmd::Data {
  Kind kind = Kind::None;
  std::function<Msg()> fn;
  std::vector<Cmd> children;
  std::chrono::milliseconds delay{0};
  std::vector<std::string> argv;
  std::shared_ptr<tui::ExecObject> object;
  std::function<Msg(util::Status)> done;
};

namespace {

// Shared empty Data, so the accessors that return references can serve an empty Cmd without
// returning a dangling temporary.
const Cmd::Data& noData() {
  static const Cmd::Data data;
  return data;
}

}  // namespace

Cmd::Kind Cmd::kind() const { return data_ ? data_->kind : Kind::None; }

Msg Cmd::run() const {
  if (!data_ || !data_->fn) return {};
  return data_->fn();
}

const std::vector<Cmd>& Cmd::children() const { return (data_ ? *data_ : noData()).children; }

std::chrono::milliseconds Cmd::delay() const { return data_ ? data_->delay : std::chrono::milliseconds{0}; }

const std::vector<std::string>& Cmd::argv() const { return (data_ ? *data_ : noData()).argv; }

const std::shared_ptr<ExecObject>& Cmd::object() const { return (data_ ? *data_ : noData()).object; }

Msg Cmd::finish(const util::Status& status) const {
  if (!data_ || !data_->done) return {};
  return data_->done(status);
}

Cmd Func(std::function<Msg()> fn) {
  auto data = std::make_shared<Cmd::Data>();
  data->kind = Cmd::Kind::Func;
  data->fn = std::move(fn);
  return Cmd(std::move(data));
}

Cmd Batch(std::vector<Cmd> cmds) {
  // Empty commands are dropped first, so Batch({Cmd(), f}) returns f itself rather than a batch of
  // one child.
  std::erase_if(cmds, [](const Cmd& c) { return !c; });
  if (cmds.empty()) return {};
  if (cmds.size() == 1) return cmds.front();
  auto data = std::make_shared<Cmd::Data>();
  data->kind = Cmd::Kind::Batch;
  data->children = std::move(cmds);
  return Cmd(std::move(data));
}

Cmd Tick(std::chrono::milliseconds delay, std::function<Msg()> fn) {
  auto data = std::make_shared<Cmd::Data>();
  data->kind = Cmd::Kind::Tick;
  data->delay = delay;
  data->fn = std::move(fn);
  return Cmd(std::move(data));
}

Cmd Quit() {
  // Every Quit shares one Data, built on the first call.
  static const auto data = [] {
    auto d = std::make_shared<Cmd::Data>();
    d->kind = Cmd::Kind::Quit;
    return d;
  }();
  return Cmd(data);
}

Cmd ExecProcess(std::vector<std::string> argv, std::function<Msg(util::Status)> done) {
  auto data = std::make_shared<Cmd::Data>();
  data->kind = Cmd::Kind::ExecProcess;
  data->argv = std::move(argv);
  data->done = std::move(done);
  return Cmd(std::move(data));
}

Cmd Exec(std::shared_ptr<ExecObject> object, std::function<Msg(util::Status)> done) {
  auto data = std::make_shared<Cmd::Data>();
  data->kind = Cmd::Kind::ExecObject;
  data->object = std::move(object);
  data->done = std::move(done);
  return Cmd(std::move(data));
}

}  // namespace tui
