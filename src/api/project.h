// Projects: the working folder and git remote that an agent session on the
// project's tasks uses. Times are texts kept exactly as received.
#pragma once

#include <optional>
#include <string>

#include "api/json_value.h"

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

struct Project {
  std::string id;
  std::string name;
  std::string description;
  std::string cwd;
  std::string git_remote_url;
  JsonValue metadata;
  std::string group_id;
  std::string owner_id;
  std::string created_at;
  std::string created_by;
  std::string updated_at;
  std::string updated_by;
};

struct CreateProjectRequest {
  std::string name;
  std::string description;
  std::string cwd;
  std::string git_remote_url;
};

struct UpdateProjectRequest {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> cwd;
  std::optional<std::string> git_remote_url;
};

// Wire codecs (api/wire.h).
void decode(wire::Reader& r, Project& p);
void encode(wire::Writer& w, const CreateProjectRequest& c);
void encode(wire::Writer& w, const UpdateProjectRequest& u);

}  // namespace api
