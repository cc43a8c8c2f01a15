// How many more bytes a reader may produce from one input. YAML aliases let a
// small text stand for a huge value (ten thousand references to one large
// anchor): readers of YAML spend what they decode from one budget and give up
// when it runs out, instead of expanding the value in memory.
#pragma once

#include <cstddef>

namespace util {

class ByteBudget {
 public:
  explicit constexpr ByteBudget(std::size_t limit) : limit_(limit), left_(limit) {}

  // Takes `bytes` from the budget; false, taking nothing, when they do not fit.
  constexpr bool spend(std::size_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

  constexpr std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::size_t left_;
};

}  // namespace util
