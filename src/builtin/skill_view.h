#pragma once

#include "api/agent.h"
#include "builtin/skills.h"

namespace builtin {

// A built-in skill in the shape of the service's skills, as `get skills` and
// `describe skill` show it: its ID, name, description and content, the one
// tag "builtin", not editable, and every other field empty.
api::Skill ToAPISkill(const Skill& skill);

}  // namespace builtin
