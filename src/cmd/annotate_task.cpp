/*
 * Implements annotate task, which sets and removes metadata keys on one task. runAnnotateTask gets
 * a client, resolves the first argument to a task ID, then sends one PatchTaskMetadata call per
 * remaining argument, in order, printing a line after each succeeds. MinimumNArgs(2) means that
 * args[0] and at least one change exist.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "api/json_value.h"
#include "cmd/annotate.h"
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "util/quote.h"
#include "util/short_forms.h"

namespace cmd {

// Each argument is applied as soon as it is read, so a bad argument stops the
// command with the ones before it already saved, exactly as the user would
// have got by running them one at a time.
util::Status runAnnotateTask(cli::Command& command, const cli::Args& args) {
  // The client and the task are resolved once, before any change is sent, so a failure here
  // patches nothing.
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto taskID = resolve::TaskID(*client, args[0]);
  if (!taskID) return std::unexpected(taskID.error());

  std::ostream& out = command.out();
  // Starts at 1 because args[0] is the task reference. An error returns at once, and the changes
  // made before it stay applied.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An argument with "=" always sets, so "a=b-" stores the value "b-".
    if (arg.ends_with('-') && arg.find('=') == std::string::npos) {
      // For "owner-" the key is "owner"; a lone "-" leaves an empty key, which is refused before
      // any request is sent.
      std::string key = arg.substr(0, arg.size() - 1);
      if (key.empty()) return util::fail(fmt::format("invalid annotation: {}", arg));
      // A removal is sent as a patch whose value is a default-constructed api::JsonValue.
      auto removed = client->PatchTaskMetadata(*taskID, key, api::JsonValue());
      if (!removed) return util::wrap(fmt::format("failed to remove annotation {}", util::quote(key)), removed.error());
      out << fmt::format("annotation {} removed from task {}\n", util::quote(key), util::shortID(*taskID));
      continue;
    }
    std::size_t eq = arg.find('=');
    // A word with no "=" lands here, and so does eq == 0 ("=x", an empty key). "k=" passes and
    // sets the empty string.
    if (eq == std::string::npos || eq == 0) {
      return util::fail(fmt::format("invalid annotation format {}, expected key=value", util::quote(arg)));
    }
    std::string key = arg.substr(0, eq);
    std::string value = arg.substr(eq + 1);
    // The value is always sent as a JSON string: "count=5" stores "5", not the number 5.
    auto set = client->PatchTaskMetadata(*taskID, key, api::JsonValue(nlohmann::ordered_json(value)));
    if (!set) return util::wrap(fmt::format("failed to set annotation {}", util::quote(key)), set.error());
    out << fmt::format("annotation {}={} set on task {}\n", util::quote(key), util::quote(value),
                       util::shortID(*taskID));
  }
  return {};
}

std::unique_ptr<cli::Command> newAnnotateTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id> <key>=<value> [<key>=<value> ...]";
  command->aliases = tui::AliasesFor("task");
  command->args = cli::MinimumNArgs(2);
  command->shortText = "Update annotations on a task";
  command->longText = R"(Update annotations on a task.

Annotations are metadata key-value pairs stored on the task. Every argument
after the task ID is one change, applied in order:
  key=value   set the annotation key to value (the value may be empty)
  key-        remove the annotation key

The task ID may be a full ID or a unique prefix.

Examples:
  # Set an annotation
  qv annotate task abc123 priority=high

  # Set several annotations at once
  qv annotate task abc123 priority=high area=backend

  # Remove an annotation
  qv annotate task abc123 priority-)";
  command->run = runAnnotateTask;
  return command;
}

}  // namespace cmd
