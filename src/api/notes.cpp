// Notes on tasks.
#include "api/client.h"
#include "api/client_internal.h"
#include "api/task.h"

namespace api {

// Reads each note field by its wire key; how a missing key is handled is up to wire::Reader.
void decode(wire::Reader& r, Note& v) {
  r.field("id", v.id);
  r.field("task_id", v.task_id);
  r.field("content", v.content);
  r.field("created_at", v.created_at);
  r.field("created_by", v.created_by);
  r.field("updated_at", v.updated_at);
  r.field("updated_by", v.updated_by);
}

// Only the content travels, and this one body serves both adding and updating a note.
void encode(wire::Writer& w, const CreateNoteRequest& v) { w.field("content", v.content); }

util::Result<std::vector<Note>> Client::ListNotes(std::string_view taskId) const {
  // A bare array; null reads as no notes.
  return call<std::vector<Note>>("GET", requestPath("/todolist/{}/notes", taskId));
}

// The task id goes through requestPath, so it is escaped as a single path segment.
util::Result<Note> Client::AddNote(std::string_view taskId, std::string_view content) const {
  return call<Note>("POST", requestPath("/todolist/{}/notes", taskId), CreateNoteRequest{std::string(content)});
}

util::Result<Note> Client::UpdateNote(std::string_view taskId, std::string_view noteId,
                                      std::string_view content) const {
  // POST, not PUT: the service's update verb for notes.
  return call<Note>("POST", requestPath("/todolist/{}/notes/{}", taskId, noteId),
                    CreateNoteRequest{std::string(content)});
}

util::Status Client::DeleteNote(std::string_view taskId, std::string_view noteId) const {
  return callNoResult("DELETE", requestPath("/todolist/{}/notes/{}", taskId, noteId));
}

// Finds a note by its own id alone, under /notes rather than under its task.
util::Result<Note> Client::GetNoteByID(std::string_view noteId) const {
  return call<Note>("GET", requestPath("/notes/{}", noteId));
}

// The same task-free path with DELETE; callNoResult reads no record from the reply.
util::Status Client::DeleteNoteByID(std::string_view noteId) const {
  return callNoResult("DELETE", requestPath("/notes/{}", noteId));
}

}  // namespace api
