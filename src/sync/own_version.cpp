#include "sync/own_version.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "sync/fs.h"
#include "sync/links.h"
#include "sync/pipeline.h"
#include "sync/scan.h"
#include "text/utf8.h"

namespace qvsync {

std::string TaskDataDigest(const TaskData& task) {
  std::string framed = TaskContentDigest({task.Title, task.Description, task.Status, &task.Tags});
  // Every field the file shows counts: a change of the deadline alone is a
  // change.
  const std::string deadline = FormatServiceTime(task.Deadline);
  framed += fmt::format("{}:{}", deadline.size(), deadline);
  std::vector<std::pair<std::string_view, std::string_view>> notes;
  for (const auto& note : task.Notes) notes.emplace_back(note.ID, note.Content);
  std::sort(notes.begin(), notes.end());
  for (const auto& [id, content] : notes) {
    framed += fmt::format("{}:{}{}:", id.size(), id, content.size());
    framed += content;
  }
  return ContentDigest(framed);
}

bool HoldsRecorded(const TaskRecord& record, const TaskData& task) {
  if (record.Digest.empty()) return false;
  return record.Digest == TaskDataDigest(task) || record.Digest == TaskViewDigest(ServiceView(task));
}

bool IsOwnVersion(const SyncState& state, const TaskData& task) {
  auto it = state.Tasks.find(task.ID);
  return it != state.Tasks.end() && HoldsRecorded(it->second, task);
}

TaskView ServiceView(const TaskData& task) {
  TaskView view{ContentDigest(task.Title), ContentDigest(task.Description), ContentDigest(task.Status),
                TagsDigest(task.Tags), ContentDigest(task.Deadline ? task.Deadline.Date() : std::string()), {}};
  for (const auto& note : task.Notes) view.Notes.emplace_back(note.ID, ContentDigest(note.Content));
  std::sort(view.Notes.begin(), view.Notes.end());
  return view;
}

TaskView FileView(const ParsedTask& task, std::vector<std::pair<std::string, std::string>> notes) {
  const std::string description = task.Description.empty() ? std::string() : ConvertURLsToApp(task.Description);
  TaskView view{ContentDigest(task.Title), ContentDigest(description),
                ContentDigest(normalizeStatusForAPI(task.Status)), TagsDigest(task.Tags),
                ContentDigest(task.Deadline), std::move(notes)};
  std::sort(view.Notes.begin(), view.Notes.end());
  return view;
}

std::string TaskViewDigest(const TaskView& view) {
  // Each part is a digest of fixed length, and each note's id is framed by
  // its length; the leading word keeps this form apart from TaskDataDigest's.
  std::string framed = "view:";
  for (const std::string* part : {&view.Title, &view.Description, &view.Status, &view.Tags, &view.Deadline}) {
    framed += *part;
  }
  for (const auto& [id, digest] : view.Notes) framed += fmt::format("{}:{}{}", id.size(), id, digest);
  return ContentDigest(framed);
}

UpdateEcho EchoOf(const PendingUpdate& sent, const TaskData& remote) {
  if (!sent.Whole) return UpdateEcho::NotOwn;
  const TaskView now = ServiceView(remote);
  auto held = [](const std::string& digest, const std::string& value) { return digest.empty() || digest == value; };
  if (!held(sent.Title, now.Title) || !held(sent.Description, now.Description) || !held(sent.Status, now.Status) ||
      !held(sent.Tags, now.Tags)) {
    return UpdateEcho::NotOwn;
  }
  for (const auto& note : sent.Notes) {
    if (std::find(now.Notes.begin(), now.Notes.end(), note) == now.Notes.end()) return UpdateEcho::NotOwn;
  }
  return now == *sent.Whole ? UpdateEcho::Own : UpdateEcho::OwnAndOthers;
}

bool SameAsRemote(const LocalChange& change, const TaskData& remote) {
  const ParsedTask& local = change.Task;
  if (!local.Title.empty() || !local.Status.empty()) {
    if (local.Title != remote.Title || local.Tags != remote.Tags ||
        normalizeStatusForAPI(local.Status) != normalizeStatusForAPI(remote.Status) ||
        text::TrimSpace(local.Description) != text::TrimSpace(remote.Description)) {
      return false;
    }
  }
  for (const auto& note : change.Notes) {
    auto it = std::find_if(remote.Notes.begin(), remote.Notes.end(), [&](const NoteData& n) { return n.ID == note.ID; });
    if (it == remote.Notes.end() || text::TrimSpace(it->Content) != text::TrimSpace(note.Content)) return false;
  }
  return true;
}

bool HoldsWhatWasSent(const PendingUpdate& sent, const LocalChange& change) {
  if (!sent.Whole) return false;
  if (!change.Task.Title.empty()) {
    TaskView now = FileView(change.Task, {});
    const TaskView& then = *sent.Whole;
    if (now.Title != then.Title || now.Description != then.Description || now.Status != then.Status ||
        now.Tags != then.Tags || now.Deadline != then.Deadline) {
      return false;
    }
  }
  for (const auto& note : change.Notes) {
    const std::pair<std::string, std::string> held{note.ID, ContentDigest(ConvertURLsToApp(note.Content))};
    if (std::find(sent.Notes.begin(), sent.Notes.end(), held) == sent.Notes.end()) return false;
  }
  return true;
}

std::optional<TaskView> FilesView(const PipelineContext& ctx, const LocalChange& change) {
  auto read = [&](const std::string& name) -> std::optional<SyncFileContent> {
    auto raw = ReadFile(JoinPath(ctx.Dir, name));
    if (!raw) return std::nullopt;
    auto file = ReadSyncFileContent(name, *raw);
    if (!file) return std::nullopt;
    return std::move(*file);
  };
  // Links written by name are sent as links to the task they name.
  auto resolved = [&](std::string body) {
    if (body.empty() || ctx.Titles.empty()) return body;
    return ResolveRelativeLinksInContent(ResolveWikilinksInContent(body, ctx.Titles), ctx.Titles);
  };
  ParsedTask task = change.Task;
  if (task.Title.empty()) {
    auto name = ctx.TaskFiles.find(change.TaskID);
    if (name == ctx.TaskFiles.end()) return std::nullopt;
    auto file = read(name->second);
    if (!file || !file->TaskID.empty()) return std::nullopt;
    task = std::move(file->Task);
    task.Description = resolved(std::move(task.Description));
  }
  std::map<std::string, std::string> notes;
  for (const auto& note : change.Notes) notes[note.ID] = ContentDigest(ConvertURLsToApp(note.Content));
  const std::string prefix = change.TaskID + "/";
  for (auto it = ctx.NoteFiles.lower_bound(prefix); it != ctx.NoteFiles.end() && it->first.starts_with(prefix); ++it) {
    const std::string id = it->first.substr(prefix.size());
    if (notes.contains(id)) continue;
    auto file = read(it->second);
    if (!file || file->TaskID != change.TaskID) return std::nullopt;
    notes[id] = ContentDigest(ConvertURLsToApp(resolved(std::move(file->NoteContent))));
  }
  return FileView(task, {notes.begin(), notes.end()});
}

void RecordAsFilesHoldIt(PipelineContext& ctx, const LocalChange& change, Version at, bool proof) {
  if (at == 0 && !ctx.State.Tasks.contains(change.TaskID)) return;
  std::optional<TaskView> view;
  if (proof) view = FilesView(ctx, change);
  TaskRecord& record = ctx.State.Tasks[change.TaskID];
  if (at != 0) record.At = at;
  record.Digest = view ? TaskViewDigest(*view) : std::string();
  if (auto file = ctx.TaskFiles.find(change.TaskID); file != ctx.TaskFiles.end()) record.File = file->second;
}

bool PipelineContext::isOwn(const TaskData& task) const { return IsOwnVersion(State, task); }

void PipelineContext::recordTask(const TaskData& task, const std::string& file) {
  if (task.ID.empty()) return;
  TaskRecord& record = State.Tasks[task.ID];
  if (task.Version != 0) record.At = task.Version;
  record.Digest = TaskDataDigest(task);
  if (!file.empty()) record.File = file;
}

}  // namespace qvsync
