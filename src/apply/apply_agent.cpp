/*
 * Applies an Agent resource. One template fills either a create or an update request from the
 * spec, so both carry the same fields, with absent text sent empty. An update first resolves the
 * metadata id to an agent and sends to that agent's id; a create first needs a name. A CLI may be
 * given by name and looked up through the client. Success prints the agent's id and name.
 */
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "apply/apply_kinds.h"
#include "resolve/lookup.h"
#include "util/quote.h"

namespace apply {
namespace {

// Create and update fill the same fields; both records leave empty ones out.
template <typename Request>
Request agentRequest(const api::Client& client, const YamlValue& spec, const ApplyContext& ctx) {
  // Each absent key yields an empty string, so every text field of the request is always set.
  auto text = [&](std::string_view key) { return specString(spec, key).value_or(""); };
  Request req;
  req.name = text("name");
  req.display_name = text("display_name");
  req.prompt = text("prompt");
  req.skills = specList(spec, "skills");
  req.triggers = specList(spec, "triggers");
  req.session_close = text("session_close");
  req.daemon_mode = text("daemon_mode");
  req.default_daemon_id = text("default_daemon_id");
  req.default_tags = specList(spec, "default_tags");
  req.default_board_id = text("default_board_id");
  req.default_project_id = text("default_project_id");
  // An explicit agent_cli_id wins: agent_cli_name is only looked up while this is empty.
  req.agent_cli_id = text("agent_cli_id");
  // A CLI named but not found leaves the agent without one: the rest of the
  // definition is still worth applying.
  if (const std::string cliName = text("agent_cli_name"); req.agent_cli_id.empty() && !cliName.empty()) {
    // On a failed lookup the id stays empty and a warning goes to ctx.err.
    if (auto cli = client.GetAgentCLIByName(cliName))
      req.agent_cli_id = cli->id;
    else
      fmt::print(*ctx.err, "Warning: could not resolve agent_cli_name {}: {}\n", ctx.warned(util::quote(cliName)),
                 ctx.warned(cli.error().message));
  }
  return req;
}

void printAgent(const ApplyContext& ctx, std::string_view verb, const api::Agent& agent) {
  fmt::print(*ctx.out, "Agent {}: {}\nName: {}\n", verb, ctx.shown(agent.id), ctx.shown(agent.name));
}

}  // namespace

util::Status applyAgentYAML(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  if (update) {
    // The update goes to the resolved agent's id, not to the metadata id as written.
    auto found = resolve::Agent(client, r.metadata.id);
    if (!found) return util::wrap(fmt::format("failed to find agent {}", util::quote(r.metadata.id)), found.error());
    // Built after the lookup, so a failed lookup prints no CLI warning.
    auto req = agentRequest<api::UpdateAgentRequest>(client, spec, ctx);
    auto updated = client.UpdateAgent(found->id, req);
    if (!updated) return util::wrap("failed to update agent", updated.error());
    printAgent(ctx, "updated", *updated);
    return {};
  }

  // The name is only checked here; agentRequest reads it again into the request.
  if (auto name = requiredText(spec, "name", "Agent"); !name) return std::unexpected(name.error());
  auto req = agentRequest<api::CreateAgentRequest>(client, spec, ctx);
  auto created = client.CreateAgent(req);
  if (!created) return util::wrap("failed to create agent", created.error());
  printAgent(ctx, "created", *created);
  return {};
}

}  // namespace apply
