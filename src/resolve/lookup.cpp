/*
 * Resolves what a user typed to one API record. Agents, agent CLIs and skills go straight to the
 * client, by ID or by name depending on LooksLikeUUID. Scheduled jobs without a full ID are
 * matched by ID prefix in a freshly fetched job list. Daemon works on a list the caller already
 * holds and tries an exact ID, then alias, then machine name, then ID prefix, stopping at the
 * first step that yields one daemon or an ambiguity error.
 */
#include "resolve/lookup.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "text/strings.h"
#include "text/utf8.h"
#include "term/tty.h"
#include "util/quote.h"

namespace resolve {

bool LooksLikeUUID(std::string_view text) {
  // The cast to unsigned char keeps std::isxdigit defined for bytes above 0x7F. A 36-byte name
  // made only of hex digits and hyphens is still taken as an ID.
  return text.size() == 36 && std::ranges::all_of(text, [](char c) {
           return c == '-' || std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

util::Result<api::Agent> Agent(const api::Client& client, std::string_view nameOrID) {
  return LooksLikeUUID(nameOrID) ? client.GetAgent(nameOrID) : client.GetAgentByName(nameOrID);
}

util::Result<api::AgentCLI> AgentCLI(const api::Client& client, std::string_view nameOrID) {
  return LooksLikeUUID(nameOrID) ? client.GetAgentCLI(nameOrID) : client.GetAgentCLIByName(nameOrID);
}

util::Result<api::Skill> Skill(const api::Client& client, std::string_view nameOrID) {
  return LooksLikeUUID(nameOrID) ? client.GetSkill(nameOrID) : client.GetSkillByName(nameOrID);
}

util::Result<api::ScheduledJob> ScheduledJob(const api::Client& client, std::string_view idOrPrefix) {
  if (LooksLikeUUID(idOrPrefix)) return client.GetScheduledJob(idOrPrefix);
  auto jobs = client.ListScheduledJobs();
  if (!jobs) return std::unexpected(jobs.error());
  const api::ScheduledJob* found = nullptr;
  std::size_t matches = 0;
  for (const api::ScheduledJob& job : *jobs) {
    if (!job.id.starts_with(idOrPrefix)) continue;
    // The post-increment sets found on the first match only, while later matches are still counted
    // for the error. For example, prefix "ab" against IDs "ab12…" and "ab9f…" gives "matches 2
    // jobs".
    if (matches++ == 0) found = &job;
  }
  if (matches == 0) return util::fail("no scheduled job found with prefix " + util::quote(idOrPrefix));
  if (matches > 1) {
    return util::fail(fmt::format("ambiguous prefix {} matches {} jobs", util::quote(idOrPrefix), matches));
  }
  // found points into jobs, which is still alive here; the job is returned by value.
  return *found;
}

namespace {

// What a daemon is called in a list of matches: its ID, then its alias or
// machine name, so the user can pick the ID to type next.
std::string daemonLabel(const api::DaemonInfo& daemon) {
  // An alias wins over the machine name; when both are empty the label is the bare ID.
  const std::string& name = daemon.alias.empty() ? daemon.machine_name : daemon.alias;
  return term::ErrorText(daemon.id) + (name.empty() ? "" : " (" + term::ErrorText(name) + ")");
}

// The daemons whose field equals the argument ignoring case; with
// DaemonNameMatch::First only the first is collected.
std::vector<const api::DaemonInfo*> byName(const std::vector<api::DaemonInfo>& daemons, const std::string& lowered,
                                           std::string api::DaemonInfo::*field, DaemonNameMatch nameMatch) {
  std::vector<const api::DaemonInfo*> found;
  for (const api::DaemonInfo& daemon : daemons) {
    if (text::ToLower(daemon.*field) != lowered) continue;
    found.push_back(&daemon);
    if (nameMatch == DaemonNameMatch::First) break;
  }
  return found;
}

}  // namespace

util::Result<api::DaemonInfo> Daemon(const std::vector<api::DaemonInfo>& daemons, std::string_view arg,
                                     DaemonNameMatch nameMatch) {
  // Exact ID is tried first, so a daemon's ID beats another daemon's alias or machine name with
  // the same text.
  for (const api::DaemonInfo& daemon : daemons) {
    if (daemon.id == arg) return daemon;
  }
  const std::string lowered = text::ToLower(arg);
  // Aliases of all daemons are tried before any machine name, so a single alias match is returned
  // even when several machine names also match. Under DaemonNameMatch::First, byName returns at
  // most one daemon, so the ambiguity branch is reached only under Unique.
  for (auto field : {&api::DaemonInfo::alias, &api::DaemonInfo::machine_name}) {
    auto found = byName(daemons, lowered, field, nameMatch);
    if (found.size() == 1) return *found.front();
    if (found.size() > 1) {
      std::vector<std::string> labels;
      for (const api::DaemonInfo* daemon : found) labels.push_back(daemonLabel(*daemon));
      return util::fail(fmt::format("daemon name {} matches {} daemons: {}; use the daemon ID", util::quote(arg),
                                    found.size(), text::Join(labels, ", ")));
    }
  }
  std::vector<const api::DaemonInfo*> prefixed;
  for (const api::DaemonInfo& daemon : daemons) {
    if (daemon.id.starts_with(arg)) prefixed.push_back(&daemon);
  }
  if (prefixed.size() == 1) return *prefixed.front();
  if (prefixed.size() > 1) {
    return util::fail(
        fmt::format("ambiguous daemon ID prefix {} matches {} daemons", util::quote(arg), prefixed.size()));
  }
  return util::fail(fmt::format("daemon {} not found", util::quote(arg)));
}

}  // namespace resolve
