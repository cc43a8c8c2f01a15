/*
 * Builds an api::Skill from a built-in skill by copying its four text views into owned strings,
 * tagging it builtin and marking it not editable.
 */
#include "builtin/skill_view.h"

namespace builtin {

api::Skill ToAPISkill(const Skill& skill) {
  api::Skill view;
  view.id = std::string(skill.id);
  view.name = std::string(skill.name);
  view.description = std::string(skill.description);
  view.content = std::string(skill.content);
  view.tags = {"builtin"};
  view.editable = false;
  return view;
}

}  // namespace builtin
