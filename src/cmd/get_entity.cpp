
#include <nlohmann/json.hpp>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "text/terminal_safe.h"

namespace cmd {

namespace {

// The data as indented JSON with its keys sorted, and <, >, & and the two
// Unicode line separators escaped, so the text is safe to paste into HTML or
// a script. Those characters can only occur inside strings, where the escape
// reads back as the same character.
util::Result<std::string> formatEntityData(const api::JsonValue& data) {
  try {
    const nlohmann::json sorted = data.raw();
    const std::string text = sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      switch (text[i]) {
        case '<': out += "\\u003c"; continue;
        case '>': out += "\\u003e"; continue;
        case '&': out += "\\u0026"; continue;
        default: break;
      }
      if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) {
        out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 2;
        continue;
      }
      out += text[i];
    }
    return out;
  } catch (const nlohmann::json::exception& e) {
    return util::fail(e.what());
  }
}

util::Status runGetEntity(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto entity = client->GetEntityByUUID(args[0]);
  if (!entity) return util::wrap("failed to get entity", entity.error());
  auto data = formatEntityData(entity->data);
  if (!data) return util::wrap("failed to format entity data", data.error());
  const auto [out, toTerminal] = outputOf(command);
  out << "Entity Type: " << text::DisplayText(entity->type, toTerminal) << '\n';
  out << "Entity ID:   " << text::DisplayText(entity->id, toTerminal) << "\n\n";
  out << "Entity Data:\n" << *data << '\n';
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetEntityCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "entity <uuid>";
  c->aliases = {"entities"};
  c->shortText = "Get any entity by UUID";
  c->longText =
      "Get any type of entity (task, budget, expense, file, kanban board) by its UUID.\n"
      "\n"
      "The command will automatically detect the entity type and display appropriate information.\n"
      "\n"
      "Examples:\n"
      "  qv get entity abc123-def-456-ghi-789";
  c->args = cli::ExactArgs(1);
  c->run = runGetEntity;
  return c;
}

}  // namespace cmd
