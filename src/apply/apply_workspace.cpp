/*
 * Turns a Workspace resource's spec into a workspace init request, resolving the task, an agent
 * name and a board name to IDs first, then prints the session the service returns.
 */
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "apply/apply_kinds.h"
#include "resolve/lookup.h"
#include "resolve/resolve.h"
#include "util/quote.h"
#include "util/short_forms.h"
#include "text/strings.h"

namespace apply {

util::Status applyWorkspace(const api::Client& client, const yamlResource& r, bool, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  // A missing or non-text key reads as an empty string, so each optional field below is sent empty
  // rather than left out.
  auto text = [&](std::string_view key) { return specString(spec, key).value_or(""); };

  auto taskArg = requiredText(spec, "task_id", "Workspace");
  if (!taskArg) return std::unexpected(taskArg.error());
  auto taskID = resolve::TaskID(client, *taskArg);
  if (!taskID) return util::wrap("failed to resolve task", taskID.error());

  api::InitWorkspaceRequest req;
  req.task_id = *taskID;
  req.agent_user_id = text("agent_user_id");
  // An explicit agent_user_id wins; the agent name is looked up only when that is empty, and a
  // failed lookup stops before any request.
  if (const std::string agent = text("agent"); !agent.empty() && req.agent_user_id.empty()) {
    auto found = resolve::Agent(client, agent);
    if (!found) return util::wrap(fmt::format("failed to resolve agent {}", util::quote(agent)), found.error());
    req.agent_user_id = found->user_id;
  }
  req.board_id = text("board_id");
  // A full ID is sent as is; anything shorter is a board name.
  if (!req.board_id.empty() && req.board_id.size() < 36) {
    auto board = resolve::BoardByName(client, req.board_id);
    if (!board) return util::wrap("failed to resolve board", board.error());
    req.board_id = *board;
  }
  req.project_id = text("project_id");
  req.daemon_id = text("daemon_id");
  req.prompt = text("prompt");
  req.command = text("command");
  req.cwd = text("cwd");

  auto session = client.InitWorkspace(req);
  if (!session) return util::wrap("failed to init workspace", session.error());
  // The task shown is the resolved ID, shortened, not the text the document gave.
  fmt::print(*ctx.out, "Workspace session created: {}\n  Task:   {}\n  Status: {}\n", ctx.shown(util::shortID(session->id)),
             ctx.shown(util::shortID(*taskID)), ctx.shown(session->status));
  if (!session->config.cwd.empty()) fmt::print(*ctx.out, "  CWD:    {}\n", ctx.shown(session->config.cwd));
  return {};
}

}  // namespace apply
