// The markdown task document the terminal UI hands to the user's editor, and
// the requests built from what the user saved. The dialect is the one `apply
// -f` reads, with the same reader, so a file saved here means the same there.
#pragma once

#include <string>
#include <string_view>

#include "api/task.h"
#include "util/result.h"

namespace tui {

// What a new task starts from: no title, status todo, no tags.
inline constexpr std::string_view kNewTaskTemplate = "---\ntitle:\nstatus: todo\ntags: []\n---\n\n";

// The task as a document: id, title and status always, tags, kickoff and
// deadline (as dates) when set, then the description after the closing line.
std::string taskToApplyFormat(const api::Task& task);

// The update a saved document asks for. Title and status when non-empty,
// tags when given as a list, kickoff and deadline when non-empty (normalised
// as `apply -f` normalises them), the body as the description when non-empty.
// Every other key, `id` included, is ignored. Fails with "no changes to
// apply" when the document asks for nothing.
util::Result<api::UpdateTaskRequest> updateRequestFromDocument(std::string_view document);

// The task a saved new-task document creates: title and status when
// non-empty, tags when a list, the body as the description. Fails with
// "title is required" when there is no title.
util::Result<api::CreateTaskRequest> createRequestFromDocument(std::string_view document);

}  // namespace tui
