/*
 * Checks that every built-in skill row becomes an API view that copies its id, name, description
 * and content, carries the single tag builtin, is not editable, and leaves the metadata null and
 * each owner, group and time field empty.
 */
#include "builtin/skill_view.h"

#include <gtest/gtest.h>

namespace skill_view_test {

TEST(ToAPISkill, CarriesTheRowTaggedBuiltinAndLocked) {
  for (const auto& skill : builtin::Skills()) {
    api::Skill view = builtin::ToAPISkill(skill);
    EXPECT_EQ(view.id, skill.id);
    EXPECT_EQ(view.name, skill.name);
    EXPECT_EQ(view.description, skill.description);
    EXPECT_EQ(view.content, skill.content);
    EXPECT_EQ(view.tags, std::vector<std::string>{"builtin"});
    EXPECT_FALSE(view.editable);

    // Nothing else: no owner, group, times or metadata to show.
    EXPECT_TRUE(view.metadata.isNull()) << skill.name;
    for (const std::string* field : {&view.group_id, &view.owner_id, &view.created_at, &view.created_by,
                                     &view.updated_at, &view.updated_by}) {
      EXPECT_TRUE(field->empty()) << skill.name;
    }
  }
}

}  // namespace
