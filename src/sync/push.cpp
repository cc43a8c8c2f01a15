// Push: creates service tasks and notes for files without an id (and writes
// the id back), re-resolves links among the tasks just created, and sends
// the changes of known tasks.
#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "sync/fs.h"
#include "sync/links.h"
#include "sync/markdown.h"
#include "sync/names.h"
#include "sync/pipeline.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

const std::map<std::string, std::string, std::less<>> kStatuses = {
    {"todo", "todo"},       {"to-do", "todo"},       {"in-progress", "in-progress"}, {"inprogress", "in-progress"},
    {"pending", "pending"}, {"stale", "stale"},      {"done", "done"},               {"completed", "done"},
    {"complete", "done"},   {"archived", "archived"}, {"archive", "archived"},
};

struct LinkFix {
  std::string TaskID;
  std::string Filename;
  std::string Description;
};

std::string lf(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) out += content[i];
  }
  return out;
}

// The frontmatter block (with its delimiters) and the body after it; no
// block when the text does not open with one.
std::pair<std::string, std::string> splitDocument(const std::string& raw) {
  std::string content = raw.starts_with("---\r\n") ? lf(raw) : raw;
  if (content.starts_with("---\n")) {
    auto close = content.find("\n---\n", 4);
    if (close != std::string::npos) return {content.substr(0, close + 5), content.substr(close + 5)};
  }
  return {std::string(), content};
}

// The time to stamp on a file the engine rewrites: none when the user
// changed it after the scan, so the next pass sees that edit.
std::optional<Millis> stampUnlessChanged(const PipelineContext& ctx, const std::string& path, Millis scanned) {
  auto now = FileMtime(path);
  if (now && *now == scanned) return ctx.Stamp;
  return std::nullopt;
}

// Rewrites the file's frontmatter through `update`; the body stays byte for
// byte and keys `update` leaves alone stay as the user wrote them.
util::Status rewriteFrontmatter(const std::string& path, const std::function<void(yaml::Mapping&)>& update,
                                std::optional<Millis> stamp) {
  auto raw = ReadFile(path);
  if (!raw) return std::unexpected(raw.error());
  auto [block, body] = splitDocument(*raw);
  yaml::Mapping fields;
  if (!block.empty()) {
    if (auto parsed = ParseFrontmatter(block); parsed && *parsed) fields = std::move((*parsed)->Frontmatter);
  }
  update(fields);
  return WriteFileAtomically(path, "---\n" + yaml::WriteMapping(fields) + "---\n" + body, stamp);
}

// A note file the user changed after the scan gets its id the way a task
// file does, so that change stays.
util::Status writeNoteIDBack(const std::string& path, const NoteData& note, std::string_view taskID) {
  return rewriteFrontmatter(
      path,
      [&](yaml::Mapping& fields) {
        using YamlValue = yaml::Value;
        fields["id"] = YamlValue::Text(note.ID);
        fields["task_id"] = YamlValue::Text(std::string(taskID));
        fields["created_at"] = YamlValue::Text(note.CreatedAt);
        fields["updated_at"] = YamlValue::Text(note.UpdatedAt);
        if (!fields.contains("title")) fields["title"] = YamlValue::Text(DeriveNoteTitle(note.Content));
      },
      std::nullopt);
}

}  // namespace

std::string normalizeStatusForAPI(std::string_view status) {
  std::string s = text::ToLower(text::TrimSpace(status));
  std::replace(s.begin(), s.end(), '_', '-');
  std::replace(s.begin(), s.end(), ' ', '-');
  auto it = kStatuses.find(s);
  return it != kStatuses.end() ? it->second : s;
}

util::Status writeIDBackToFile(const std::string& path, const TaskData& task, std::optional<Millis> stamp) {
  // Keys the user added (aliases, priority, ...) stay; the keys the engine
  // writes take the service's values, and tags or a deadline the service
  // does not have are dropped, as a pulled file would not show them.
  return rewriteFrontmatter(
      path,
      [&](yaml::Mapping& fields) {
        fields.erase("tags");
        fields.erase("deadline");
        for (auto& [key, value] : TaskFrontmatterFields(task)) fields[key] = std::move(value);
      },
      stamp);
}

util::Result<PushResult> Push(const api::Client& client, PipelineContext& ctx) {
  PushResult result;
  const ProgressFn& progress = ctx.Report->progress;
  auto path = [&](const std::string& name) { return JoinPath(ctx.Dir, name); };
  auto unpushed = [&](const LocalChange& change) {
    ctx.Unpushed.insert(change.TaskID);
    if (!change.Filename.empty() && !change.Task.Title.empty()) ctx.Retry.insert(change.Filename);
    for (const auto& note : change.Notes) ctx.Retry.insert(note.Filename);
  };

  if (ctx.Full) {
    // Nothing is sent; the files stay changed for the next pass to send.
    for (const auto& change : ctx.LocalChanges) unpushed(change);
    for (const auto& file : ctx.NewTasks) ctx.Retry.insert(file.Filename);
    for (const auto& file : ctx.NewNotes) ctx.Retry.insert(file.Filename);
  } else {
    std::vector<LinkFix> linkFixes;
    const int newTasks = static_cast<int>(ctx.NewTasks.size());
    if (newTasks > 0) progress("push", 0, newTasks, "Creating new tasks...");
    for (int i = 0; i < newTasks; ++i) {
      const NewTaskFile& file = ctx.NewTasks[static_cast<std::size_t>(i)];
      progress("push", i + 1, newTasks, "");
      api::CreateTaskRequest request{file.Task.Title, file.Task.Description, normalizeStatusForAPI(file.Task.Status),
                                     file.Task.Tags, ""};
      auto created = client.CreateTask(request);
      if (!created) {
        result.PushErrors.push_back({file.Filename, file.Task.Title, created.error().message});
        ctx.Retry.insert(file.Filename);
        continue;
      }
      TaskData data = apiTaskToTaskData(*created);
      const std::string filePath = path(file.Filename);
      if (auto written = writeIDBackToFile(filePath, data, stampUnlessChanged(ctx, filePath, file.Mtime)); !written) {
        ctx.Report->warn(
            fmt::format("[sync] Warning: failed to write id back to {}: {}", file.Filename, written.error().message));
      }
      ctx.TaskFiles[data.ID] = file.Filename;
      std::string titleKey = NormalizeForLookup(data.Title);
      ctx.Titles[titleKey] = data.ID;
      std::string fileKey = NormalizeForLookup(std::string_view(file.Filename).substr(0, file.Filename.size() - 3));
      if (fileKey != titleKey) ctx.Titles[fileKey] = data.ID;
      const std::string& description = file.Task.Description;
      if (!description.empty() &&
          (description.find("[[") != std::string::npos || description.find(".md)") != std::string::npos)) {
        linkFixes.push_back({data.ID, file.Filename, description});
      }
      ++result.CreatedCount;
      result.PushedTasks.push_back({data.ID, data.Title});
    }

    if (!linkFixes.empty() && !ctx.Titles.empty()) {
      for (const auto& fix : linkFixes) {
        std::string resolved =
            ResolveRelativeLinksInContent(ResolveWikilinksInContent(fix.Description, ctx.Titles), ctx.Titles);
        if (resolved == fix.Description) continue;
        api::UpdateTaskRequest update;
        update.description = ConvertURLsToApp(resolved);
        (void)client.UpdateTask(fix.TaskID, update);
        // The file is left alone when the user changed it after its id was
        // written: that edit is newer, and the next pass resolves its links.
        const std::string filePath = path(fix.Filename);
        if (FileMtime(filePath) != std::optional<Millis>(ctx.Stamp)) continue;
        auto raw = ReadFile(filePath);
        if (!raw) continue;
        auto [block, body] = splitDocument(*raw);
        if (block.empty()) continue;
        std::string local = ConvertURLsToLocal(resolved, ctx.Resources, ctx.TaskFiles, ctx.NoteFiles);
        (void)WriteFileAtomically(filePath, block + local, ctx.Stamp);
      }
    }

    const int newNotes = static_cast<int>(ctx.NewNotes.size());
    if (newNotes > 0) progress("push", 0, newNotes, "Creating new notes...");
    for (int i = 0; i < newNotes; ++i) {
      const NewNoteFile& file = ctx.NewNotes[static_cast<std::size_t>(i)];
      progress("push", i + 1, newNotes, "");
      auto created = client.AddNote(file.TaskID, file.Content);
      if (!created) {
        result.PushErrors.push_back({file.TaskID, file.Title, created.error().message});
        ctx.Retry.insert(file.Filename);
        continue;
      }
      NoteData note{created->id, file.Content, FormatServiceTime(created->created_at),
                    FormatServiceTime(created->updated_at)};
      const std::string filePath = path(file.Filename);
      util::Status written;
      if (auto stamp = stampUnlessChanged(ctx, filePath, file.Mtime)) {
        written = WriteFileAtomically(
            filePath, GenerateNoteMarkdown(note, file.TaskID, ctx.Resources, ctx.TaskFiles, ctx.NoteFiles), stamp);
      } else {
        written = writeNoteIDBack(filePath, note, file.TaskID);
      }
      if (!written) {
        ctx.Report->warn(
            fmt::format("[sync] Warning: failed to write id back to {}: {}", file.Filename, written.error().message));
      }
      ctx.NoteFiles[file.TaskID + "/" + note.ID] = file.Filename;
    }

    std::vector<const LocalChange*> changes;
    for (const auto& change : ctx.LocalChanges) {
      auto resolution = ctx.Resolutions.find(change.TaskID);
      if (resolution == ctx.Resolutions.end() || resolution->second == KeepLocal) changes.push_back(&change);
    }
    const int count = static_cast<int>(changes.size());
    if (count > 0) progress("push", 0, count, "Pushing local changes...");
    for (int i = 0; i < count; ++i) {
      const LocalChange& change = *changes[static_cast<std::size_t>(i)];
      progress("push", i + 1, count, "");
      const ParsedTask& task = change.Task;
      if (!task.Title.empty() && !task.Status.empty()) {
        api::UpdateTaskRequest update;
        update.title = task.Title;
        update.status = normalizeStatusForAPI(task.Status);
        if (!task.Description.empty()) update.description = ConvertURLsToApp(task.Description);
        update.tags = task.Tags;
        auto updated = client.UpdateTask(change.TaskID, update);
        if (!updated) {
          result.PushErrors.push_back({change.TaskID, task.Title, updated.error().message});
          unpushed(change);
          continue;
        }
      }
      for (const auto& note : change.Notes) {
        auto updated = client.UpdateNote(change.TaskID, note.ID, ConvertURLsToApp(note.Content));
        if (!updated) {
          ctx.Report->warn(fmt::format("[sync] Warning: failed to update note {}: {}", note.ID, updated.error().message));
          ctx.Unpushed.insert(change.TaskID);
          ctx.Retry.insert(note.Filename);
        }
      }
      ++result.PushedCount;
      result.PushedTasks.push_back({change.TaskID, task.Title});
    }
  }

  // What was not sent is marked changed again (just after the pass's time),
  // so the next pass takes it up even though the watermark moves past it.
  for (const auto& name : ctx.Retry) {
    const std::string filePath = path(name);
    if (auto mtime = FileMtime(filePath); mtime && *mtime <= ctx.PassTime) (void)SetMtime(filePath, ctx.PassTime + 1);
  }
  return result;
}

}  // namespace qvsync
