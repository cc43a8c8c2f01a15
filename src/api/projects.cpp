// Projects (/projects) and the link between a task and a project
// (/todolist/{taskId}/projects).
#include "api/project.h"

#include "api/client_internal.h"
#include "api/task.h"

namespace api {
namespace {

// The list endpoint wraps its array in an object under "projects", and this envelope exists only
// to decode it.
struct ProjectList {
  std::vector<Project> projects;
};

void decode(wire::Reader& r, ProjectList& l) { r.field("projects", l.projects); }

// The body of a link request; unlinking sends the project id in the path instead.
struct TaskProjectLink {
  std::string project_id;
};

void encode(wire::Writer& w, const TaskProjectLink& l) { w.field("project_id", l.project_id); }

}  // namespace

void decode(wire::Reader& r, Project& p) {
  r.field("id", p.id);
  r.field("name", p.name);
  r.field("description", p.description);
  r.field("cwd", p.cwd);
  r.field("git_remote_url", p.git_remote_url);
  // Unlike the other fields, metadata is read through wire::objectField rather than r.field.
  wire::objectField(r, "metadata", p.metadata);
  r.field("group_id", p.group_id);
  r.field("owner_id", p.owner_id);
  r.field("created_at", p.created_at);
  r.field("created_by", p.created_by);
  r.field("updated_at", p.updated_at);
  r.field("updated_by", p.updated_by);
}

// The name is always written, while the other texts are left out when empty.
void encode(wire::Writer& w, const CreateProjectRequest& c) {
  w.field("name", c.name);
  w.omitEmpty("description", c.description);
  w.omitEmpty("cwd", c.cwd);
  w.omitEmpty("git_remote_url", c.git_remote_url);
}

// Uses w.optional where the create body uses omitEmpty, so a field is written according to whether
// it holds a value, not whether its text is empty.
void encode(wire::Writer& w, const UpdateProjectRequest& u) {
  w.optional("name", u.name);
  w.optional("description", u.description);
  w.optional("cwd", u.cwd);
  w.optional("git_remote_url", u.git_remote_url);
}

util::Result<std::vector<Project>> Client::ListProjects() const {
  auto list = call<ProjectList>("GET", "/projects");
  // Passes the error through unchanged; on success it unwraps the envelope into the bare vector.
  if (!list) return std::unexpected(list.error());
  return std::move(list->projects);
}

util::Result<Project> Client::GetProject(std::string_view id) const {
  return call<Project>("GET", requestPath("/projects/{}", id));
}

util::Result<Project> Client::CreateProject(const CreateProjectRequest& req) const {
  return call<Project>("POST", "/projects", req);
}

util::Result<Project> Client::UpdateProject(std::string_view id, const UpdateProjectRequest& req) const {
  return call<Project>("PUT", requestPath("/projects/{}", id), req);
}

util::Status Client::DeleteProject(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/projects/{}", id));
}

util::Result<Task> Client::LinkTaskProject(std::string_view taskID, std::string_view projectID) const {
  // Both link calls decode the task from the reply.
  return call<Task>("POST", requestPath("/todolist/{}/projects", taskID), TaskProjectLink{std::string(projectID)});
}

util::Result<Task> Client::UnlinkTaskProject(std::string_view taskID, std::string_view projectID) const {
  return call<Task>("DELETE", requestPath("/todolist/{}/projects/{}", taskID, projectID));
}

}  // namespace api
