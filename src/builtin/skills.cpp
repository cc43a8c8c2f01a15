/*
 * Holds the table of built-in skills and fills in each skill's markdown text from the embedded
 * files on first request. Skills() copies the row table once into a function-local static and
 * attaches the text found under the skill's name plus ".md". FindByName scans that same static
 * array, so the pointers it returns point into storage that lives until the program ends.
 */
#include "builtin/skills.h"

#include <array>
#include <string>

#include "builtin/embedded.h"

namespace builtin {
namespace {

// The rows without their texts; each text is the embedded file named after
// the skill.
constexpr std::array<Skill, 9> rows{{
    {"00000000-0000-0000-0000-00000000sk01", "qv-cli",
     "Manage tasks and record progress via notes using the qv CLI.", {}},
    {"00000000-0000-0000-0000-00000000sk02", "qv-pm", "PM review of a kanban board column.", {}},
    {"00000000-0000-0000-0000-00000000sk03", "generate-dataflow",
     "Generate a dataflow diagram and attach to a task.", {}},
    {"00000000-0000-0000-0000-00000000sk04", "qv-common",
     "Answer common task management questions using the qv CLI.", {}},
    {"00000000-0000-0000-0000-00000000sk05", "spawn-workspace",
     "Spawn agent workspace sessions via qv apply.", {}},
    {"00000000-0000-0000-0000-00000000sk06", "agent-creator",
     "Instructions for creating and configuring new agents.", {}},
    {"00000000-0000-0000-0000-00000000sk07", "schedule-agent",
     "Create scheduled jobs that trigger agents on a cron schedule.", {}},
    {"00000000-0000-0000-0000-00000000sk08", "market-helper",
     "Browse, install, and publish packages from the Quorvane community registry.", {}},
    {"00000000-0000-0000-0000-00000000sk09", "local-sync",
     "Guide users through setting up qv local-sync for markdown-to-task synchronization.", {}},
}};

// Works on a copy of the constexpr rows. A skill whose file is not embedded keeps its empty
// content rather than causing an error, so a missing text shows as an empty skill.
std::array<Skill, 9> attachTexts() {
  std::array<Skill, 9> skills = rows;
  for (Skill& skill : skills) {
    std::string file = std::string(skill.name) + ".md";
    if (const auto* text = util::findEmbedded(embeddedTexts(), file)) skill.content = text->data;
  }
  return skills;
}

}  // namespace

std::span<const Skill> Skills() {
  // Filled on first use, so a command that never lists skills pays nothing.
  static const std::array<Skill, 9> skills = attachTexts();
  return skills;
}

// Linear scan in listing order. The names in the table are all distinct, so the first match is the
// only one, and an unknown name returns nullptr.
const Skill* FindByName(std::string_view name) {
  for (const Skill& skill : Skills()) {
    if (skill.name == name) return &skill;
  }
  return nullptr;
}

}  // namespace builtin
