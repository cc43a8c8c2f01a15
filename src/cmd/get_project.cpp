/*
 * Defines the `get project` command: with one ID argument it shows that project, with none it
 * lists them, and runGetRecords does the fetching and the choice of output through the kProjects
 * view. printProjectTable prints fixed-width columns of ID, name, working directory and git
 * remote.
 */
#include <array>

#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "cmd/value_format.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printProjectTable(std::span<const api::Project> projects, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Three widths for four columns: GIT REMOTE, the last column, has no width entry and is cut to
  // 30 characters on its own.
  static constexpr std::array<std::size_t, 3> widths{36, 25, 40};
  out << fixedWidthLine(widths, std::array<std::string, 4>{"ID", "NAME", "CWD", "GIT REMOTE"});
  out << fixedWidthLine(widths, std::array<std::string, 4>{"--", "----", "---", "----------"});
  for (const api::Project& p : projects) {
    // NAME and CWD are cut to the widths of their columns, 25 and 40; the ID is printed in full.
    out << fixedWidthLine(widths, std::array{text(p.id), text(text::Truncate(p.name, 25)), text(text::Truncate(p.cwd, 40)),
                                             text(text::Truncate(p.git_remote_url, 30))});
  }
}

namespace {

const ListView<api::Project> kProjects{"projects", "No projects found.", printProjectTable, apply::printProjectApply};

util::Status runGetProject(cli::Command& command, const cli::Args& args) {
  return runGetRecords(command, args, kProjects, "project", &api::Client::GetProject, &api::Client::ListProjects);
}

}  // namespace

std::unique_ptr<cli::Command> newGetProjectCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "project [id]";
  // These aliases are set here directly and are not taken from tui::AliasesFor.
  c->aliases = {"projects", "p"};
  c->shortText = "List or get projects";
  c->longText =
      "List all projects, or get a specific project by ID prefix.\n"
      "\n"
      "Projects are first-class entities that boards can reference for cwd,\n"
      "git remote URL, and other workspace configuration.\n"
      "\n"
      "Examples:\n"
      "  qv get project                  # list all projects\n"
      "  qv get project abc12345         # get a specific project by ID prefix";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetProject;
  return c;
}

}  // namespace cmd
