// The markdown task document the terminal UI hands to the user's editor, and
// the requests built from what the user saved. The dialect is the one `apply
// -f` reads, with the same reader, so a file saved here means the same there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/task.h"
#include "util/result.h"

namespace tui {

// What a new task starts from: no title, status todo, no tags.
inline constexpr std::string_view kNewTaskTemplate = "---\ntitle:\nstatus: todo\ntags: []\n---\n\n";

// The task as a document: id, title and status always, tags, kickoff and
// deadline (as dates) when set, then the description after the closing line.
// Every line ends with a line feed, the description's last one included.
std::string taskToApplyFormat(const api::Task& task);

// Whether the document can show the task so that a save without a change
// reads back every value as it was. The reader takes a value to the end of
// its line, so a line break in the id, title, status or a tag would cut the
// value there and carry the rest into other keys or the description. Fails
// naming the field; nothing else of a task keeps it out of the editor.
util::Status documentHolds(const api::Task& task);

// The update a saved document asks for, against `given`, the document the
// editor was handed: both are read by the same reader, and only the fields
// whose values differ are sent. A value the reader cannot give back as the
// task holds it (a title with a leading quote, a tag holding a comma, an
// indented description) then stays as it is unless the user changed it.
// Title and status when non-empty, tags when given as a list, the body as
// the description when it holds more than white space. Kickoff and deadline
// when non-empty, normalised as `apply -f` normalises them: the document
// shows dates only, so sending an untouched one would move the service's
// time of day to midnight UTC. Every other key, `id` included, is ignored.
// With `given` empty every value the document supplies counts as changed.
// Fails with "no changes to apply" when nothing differs.
util::Result<api::UpdateTaskRequest> updateRequestFromDocument(std::string_view document,
                                                               std::string_view given = {});

// Whether `saved`, a save of an edit that started from `savedFrom`, holds
// every change `kept` makes to the text it started from (`keptFrom`): each
// value `kept` would send is the one `saved` sends.
bool editHeldIn(std::string_view kept, std::string_view keptFrom, std::string_view saved, std::string_view savedFrom);

// The fields a save of `mine`, an edit that started from `from`, would
// change and that the service changed too since then: its version `now`
// holds for each a value that is neither the one the edit started from nor
// the user's. In the document's order, by the names the document uses
// ("title", "status", "tags", "kickoff", "deadline"), and "description" for
// the body. All three documents are read by the same reader.
std::vector<std::string> changedOnBothSides(std::string_view mine, std::string_view from, std::string_view now);

// `req` without the named fields (names as changedOnBothSides gives them).
void leaveOut(api::UpdateTaskRequest& req, const std::vector<std::string>& fields);

// The edit `mine` (started from `from`) to finish against the service's
// version `now`: the user's value for each field only the user changed, the
// service's for every other, and the user's value of each of `conflicts` in
// comment lines of the frontmatter, which the reader skips. A save of it
// unchanged, measured against `now`, sends what only the user changed and
// nothing over the service's values.
std::string editInViewOf(std::string_view mine, std::string_view from, std::string_view now,
                         const std::vector<std::string>& conflicts);

// What the edit `mine` (started from `from`) is measured against once a save
// sent every field it changes but `heldBack`: `from` with each sent field as
// `mine` holds it. What was sent is settled: a later change to it on the
// service is no change of the user's, and a held-back field still differs,
// from the value it started from, so the service's change to it is still
// shown beside the user's.
std::string settledBase(std::string_view mine, std::string_view from, const std::vector<std::string>& heldBack);

// `document` without the comment lines editInViewOf wrote into its
// frontmatter: they describe the service's version of the moment the edit
// was opened, and are written afresh, or not at all, each time it opens.
// The body and every other line stay as they are.
std::string withoutConflictNotes(std::string_view document);

// The task a saved new-task document creates: title and status when
// non-empty, tags when a list, the body as the description. Fails with
// "title is required" when there is no title.
util::Result<api::CreateTaskRequest> createRequestFromDocument(std::string_view document);

}  // namespace tui
