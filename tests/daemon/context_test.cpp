#include "daemon/context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvdaemon {
namespace context_test {

TEST(Context, ACancelledContextsOwnCallbacksRunBeforeItsChildrenHearOfIt) {
  // The daemon marks itself stopping in a callback of its context; each
  // agent's context is a child whose end the agent acts on at once.
  Context parent = Context::Background();
  Context child = parent.Child();
  Context grandchild = child.Child();
  std::vector<std::string> heard;
  grandchild.OnCancel([&] { heard.push_back("grandchild"); });
  child.OnCancel([&] { heard.push_back("child"); });
  parent.OnCancel([&] { heard.push_back("parent first"); });
  parent.OnCancel([&] { heard.push_back("parent second"); });
  parent.Cancel();
  EXPECT_EQ(heard, (std::vector<std::string>{"parent first", "parent second", "child", "grandchild"}));
  EXPECT_TRUE(grandchild.Cancelled());
  // Once only.
  parent.Cancel();
  child.Cancel();
  EXPECT_EQ(heard.size(), 4u);
}

}  // namespace context_test
}  // namespace qvdaemon
