// The pass's conflict policy as pure data: which resolution each strategy
// gives a conflicting task.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sync/pipeline.h"

namespace qvsync {
namespace pipeline_test {

TEST(ResolutionFor, EachStrategyGivesItsResolutionAndStopGivesNone) {
  struct Case {
    ConflictStrategy strategy;
    std::optional<ConflictResolution> want;
  };
  const Case cases[] = {
      {ConflictStrategy::Stop, std::nullopt},
      {ConflictStrategy::KeepLocal, ConflictResolution::KeepLocal},
      {ConflictStrategy::KeepRemote, ConflictResolution::KeepRemote},
      {ConflictStrategy::SkipBoth, ConflictResolution::SkipBoth},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolutionFor(c.strategy), c.want) << static_cast<int>(c.strategy);
}

TEST(PipelineContext, ATaskOutsideEveryConflictHasNoResolution) {
  PipelineContext ctx;
  ctx.Resolutions["t1"] = ConflictResolution::SkipBoth;
  EXPECT_EQ(ctx.resolutionOf("t1"), ConflictResolution::SkipBoth);
  EXPECT_EQ(ctx.resolutionOf("t2"), std::nullopt);
}

}  // namespace
}  // namespace qvsync
