#include "daemon/context.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace qvdaemon {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::function<void()>> callbacks;
};

namespace {

void cancelState(const std::shared_ptr<Context::State>& state) {
  std::vector<std::weak_ptr<Context::State>> children;
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state->mu);
    if (state->cancelled) return;
    state->cancelled = true;
    children.swap(state->children);
    callbacks.swap(state->callbacks);
  }
  state->cv.notify_all();
  // A context's own callbacks run before its children hear of the end: what
  // they mark (the daemon ending) is already marked when a child's task
  // wakes to act on its own end.
  for (auto& callback : callbacks) callback();
  for (auto& weak : children) {
    if (auto child = weak.lock()) cancelState(child);
  }
}

}  // namespace

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::Child() const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelled) {
      // Children that ended long ago leave only an expired entry; drop those
      // so a daemon that runs for months does not grow the list.
      std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      state_->children.push_back(child);
      return Context(child);
    }
  }
  child->cancelled = true;
  return Context(child);
}

void Context::Cancel() const { cancelState(state_); }

bool Context::Cancelled() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled;
}

bool Context::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->cancelled; });
}

void Context::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->cancelled; });
}

void Context::OnCancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelled) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

}  // namespace qvdaemon
