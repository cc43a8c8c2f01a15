// Subcommands of `bind`, attached by its group command, and their handlers.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "cli/command.h"

namespace api {
class Client;
}  // namespace api

#include "term/tty.h"

namespace cmd {

std::unique_ptr<cli::Command> newBindTaskCommand();
util::Status runBindTask(cli::Command& command, const cli::Args& args);

// The two halves of `bind task`, each printing its confirmation on `out`.
util::Status doBindBoard(term::Output out, const api::Client& client, const std::string& taskID,
                         const std::string& boardArg);
util::Status doBindProject(term::Output out, const api::Client& client, const std::string& taskID,
                           const std::string& projectArg);

}  // namespace cmd
