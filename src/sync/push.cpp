// Push: creates service tasks and notes for files without an id (and writes
// the id back), re-resolves links among the tasks just created, and sends
// the changes of known tasks.
#include <algorithm>
#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "sync/fs.h"
#include "sync/links.h"
#include "sync/markdown.h"
#include "sync/names.h"
#include "sync/pipeline.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

// Spellings of a status and the one the service takes, a constant table so
// that no run pays for building it.
struct StatusSpelling {
  std::string_view written;
  std::string_view status;
};
constexpr StatusSpelling kStatuses[] = {
    {"todo", "todo"},       {"to-do", "todo"},       {"in-progress", "in-progress"}, {"inprogress", "in-progress"},
    {"pending", "pending"}, {"stale", "stale"},      {"done", "done"},               {"completed", "done"},
    {"complete", "done"},   {"archived", "archived"}, {"archive", "archived"},
};

struct LinkFix {
  std::string TaskID;
  std::string Filename;
  std::string Description;
};

// The byte-order mark, the frontmatter block (with its delimiters) and the
// body after it; no block when the text does not open with one. Line ends
// are left as they are.
struct Document {
  std::string bom, block, body;
  bool crlf = false;
};

Document splitDocument(std::string_view raw) {
  Document doc;
  if (raw.starts_with(kBOM)) {
    doc.bom = kBOM;
    raw.remove_prefix(kBOM.size());
  }
  for (std::string_view eol : {"\n", "\r\n"}) {
    const std::string open = "---" + std::string(eol);
    if (!raw.starts_with(open)) continue;
    doc.crlf = eol.size() == 2;
    const std::string close = std::string(eol) + "---" + std::string(eol);
    std::size_t at = raw.substr(open.size()).starts_with("---" + std::string(eol)) ? open.size() - eol.size()
                                                                                   : raw.find(close, open.size());
    if (at == std::string_view::npos) break;
    doc.block = std::string(raw.substr(0, at + close.size()));
    doc.body = std::string(raw.substr(at + close.size()));
    return doc;
  }
  doc.crlf = raw.find("\r\n") != std::string_view::npos;
  doc.body = std::string(raw);
  return doc;
}

std::string withEOL(std::string text, bool crlf) {
  if (!crlf) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Rewrites the file's frontmatter through `update`; the body stays byte for
// byte, keys `update` leaves alone stay as the user wrote them, and so do a
// byte-order mark and CR LF line ends. A file the user has not touched since
// the scan carries the pass's stamp; one they saved since keeps a time the
// next pass sees. A save that lands while this runs is read again.
util::Status rewriteFrontmatter(PipelineContext& ctx, const std::string& name,
                                const std::function<void(yaml::Mapping&)>& update) {
  const std::string path = JoinPath(ctx.Dir, name);
  const auto scanned = ctx.Seen.find(name);
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto raw = ReadFileWithStat(path);
    if (!raw) return std::unexpected(raw.error());
    Document doc = splitDocument(raw->first);
    yaml::Mapping fields;
    if (!doc.block.empty()) {
      if (auto parsed = ParseFrontmatter(doc.block); parsed && *parsed) fields = std::move((*parsed)->Frontmatter);
    }
    update(fields);
    std::string content =
        doc.bom + withEOL("---\n" + yaml::WriteMapping(fields) + "---\n", doc.crlf) + doc.body;
    const bool untouched = scanned != ctx.Seen.end() && scanned->second.sameVersion(raw->second);
    auto written = ReplaceIfUnchanged(path, content, raw->second, untouched ? std::optional<Millis>(ctx.Stamp)
                                                                              : std::nullopt);
    if (!written) return std::unexpected(written.error());
    if (*written) {
      ctx.Seen[name] = **written;
      return {};
    }
  }
  return util::fail("the file kept changing");
}

// A note file the user changed after the scan gets its id the way a task
// file does, so that change stays.
util::Status writeNoteIDBack(PipelineContext& ctx, const std::string& name, const NoteData& note,
                             std::string_view taskID) {
  return rewriteFrontmatter(ctx, name, [&](yaml::Mapping& fields) {
    using YamlValue = yaml::Value;
    fields["id"] = YamlValue::Text(note.ID);
    fields["task_id"] = YamlValue::Text(std::string(taskID));
    fields["created_at"] = YamlValue::Text(note.CreatedAt);
    fields["updated_at"] = YamlValue::Text(note.UpdatedAt);
    if (!fields.contains("title")) fields["title"] = YamlValue::Text(DeriveNoteTitle(note.Content));
  });
}

std::string nowUTC() {
  return FormatUTCSeconds(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Whether a failed request certainly did not reach the service: it answered
// with a refusal. Without an answer, or with a server error, it may have.
bool certainlyRefused(const util::Error& error) {
  return error.httpStatus && *error.httpStatus >= 400 && *error.httpStatus < 500;
}

// The task a creation left behind on the service, if one did: the newest
// task with the title created since the creation was put on record and not
// yet bound to a file. Absent when there is none.
util::Result<std::optional<api::Task>> findLeftBehind(const api::Client& client, const PipelineContext& ctx,
                                                      const PendingCreate& pending) {
  api::QueryTasksRequest request;
  request.query = fmt::format("created_at >= '{}'", pending.Since);
  request.pageSize = 1000;
  const std::int64_t since = ParseMillis(pending.Since).value_or(0);
  std::optional<api::Task> found;
  auto consider = [&](std::vector<api::Task>& tasks) {
    for (auto& task : tasks) {
      if (task.title != pending.Title || ctx.TaskFiles.contains(task.id)) continue;
      if (VersionOf(task.created_at) < since * 1000000) continue;
      if (!found || VersionOf(task.created_at) > VersionOf(found->created_at)) found = std::move(task);
    }
  };
  for (std::int64_t page = 1; page <= 1000; ++page) {
    request.page = page;
    auto reply = client.QueryTasks(request);
    if (!reply && certainlyRefused(reply.error()) && page == 1) {
      // A service that does not take the query is asked for every task.
      auto listed = client.ListTasks();
      if (!listed) return std::unexpected(listed.error());
      consider(*listed);
      break;
    }
    if (!reply) return std::unexpected(reply.error());
    consider(reply->data);
    if (reply->data.empty() || page >= reply->totalPages) break;
  }
  return found;
}

}  // namespace

std::string normalizeStatusForAPI(std::string_view status) {
  std::string s = text::ToLower(text::TrimSpace(status));
  std::replace(s.begin(), s.end(), '_', '-');
  std::replace(s.begin(), s.end(), ' ', '-');
  for (const auto& spelling : kStatuses) {
    if (spelling.written == s) return std::string(spelling.status);
  }
  return s;
}

util::Status writeIDBackToFile(PipelineContext& ctx, const std::string& name, const TaskData& task) {
  // Keys the user added (aliases, priority, ...) stay; the keys the engine
  // writes take the service's values, and tags or a deadline the service
  // does not have are dropped, as a pulled file would not show them.
  return rewriteFrontmatter(ctx, name, [&](yaml::Mapping& fields) {
    fields.erase("tags");
    fields.erase("deadline");
    for (auto& [key, value] : TaskFrontmatterFields(task)) fields[key] = std::move(value);
  });
}

namespace {

// Reports push's progress through one kind of item, (0, total, what) once
// when there are any and (i, total, "") before the i-th, and hands each item
// to `send`.
template <typename Item, typename Send>
void eachWithProgress(const PipelineContext& ctx, const std::vector<Item>& items, std::string_view what, Send&& send) {
  const int total = static_cast<int>(items.size());
  if (total > 0) ctx.Report->progress("push", 0, total, what);
  for (int i = 0; i < total; ++i) {
    ctx.Report->progress("push", i + 1, total, "");
    send(items[static_cast<std::size_t>(i)]);
  }
}

// Marks a local change this pass did not carry to the service: pull leaves
// its task's files alone, and the next pass takes them up again.
void markUnpushed(PipelineContext& ctx, const LocalChange& change) {
  ctx.Unpushed.insert(change.TaskID);
  if (!change.Filename.empty() && !change.Task.Title.empty()) ctx.Retry.insert(change.Filename);
  for (const auto& note : change.Notes) ctx.Retry.insert(note.Filename);
}

// A full pass sends nothing: every changed and new file stays changed for
// the next pass to send.
void holdBackEverything(PipelineContext& ctx) {
  for (const auto& change : ctx.LocalChanges) markUnpushed(ctx, change);
  for (const auto& file : ctx.NewTasks) ctx.Retry.insert(file.Filename);
  for (const auto& file : ctx.NewNotes) ctx.Retry.insert(file.Filename);
}

// The service task for a new task file: the one an earlier pass created
// without its id reaching the file, when there is one, else a new one. The
// creation is put on record, and the record on disk, before it is sent, so
// a pass killed mid-request looks for its task rather than creating another.
// The error's message is what the push error says.
util::Result<api::Task> createOrAdopt(const api::Client& client, PipelineContext& ctx, const NewTaskFile& file) {
  auto pending = std::find_if(ctx.State.Creating.begin(), ctx.State.Creating.end(),
                              [&](const PendingCreate& c) { return c.File == file.Filename; });
  if (pending != ctx.State.Creating.end()) {
    auto found = findLeftBehind(client, ctx, *pending);
    if (!found) return util::fail("could not check whether an earlier pass created it: " + found.error().message);
    ctx.State.Creating.erase(pending);
    if (*found) return std::move(**found);
  }
  ctx.State.Creating.push_back({file.Filename, file.Task.Title, nowUTC()});
  // The ids written back so far reach the disk before the state stops
  // listing their creations.
  util::Status saved = SyncFolder(ctx.Dir);
  if (saved) saved = WriteSyncState(ctx.Dir, ctx.State);
  if (!saved) {
    ctx.State.Creating.pop_back();
    return std::unexpected(saved.error());
  }
  api::CreateTaskRequest request{file.Task.Title, file.Task.Description, normalizeStatusForAPI(file.Task.Status),
                                 file.Task.Tags, ""};
  auto created = client.CreateTask(request);
  if (!created && certainlyRefused(created.error())) ctx.State.Creating.pop_back();
  return created;
}

// Ties a created task to its file: the id goes into the file and the maps
// take it under its title and its file name, so pull and the link fixes find
// it. A failed write-back is warned about and the task counts as created.
void bindCreatedTask(PipelineContext& ctx, const NewTaskFile& file, const TaskData& data) {
  ctx.State.know(data.ID, data.Version);
  auto written = writeIDBackToFile(ctx, file.Filename, data);
  // Once the id is in the file the creation is settled; the record goes
  // with the next save of the state.
  if (written) {
    std::erase_if(ctx.State.Creating, [&](const PendingCreate& c) { return c.File == file.Filename; });
  } else {
    ctx.Report->warn(
        fmt::format("[sync] Warning: failed to write id back to {}: {}", file.Filename, written.error().message));
  }
  ctx.TaskFiles[data.ID] = file.Filename;
  std::string titleKey = NormalizeForLookup(data.Title);
  ctx.Titles[titleKey] = data.ID;
  std::string fileKey = NormalizeForLookup(std::string_view(file.Filename).substr(0, file.Filename.size() - 3));
  if (fileKey != titleKey) ctx.Titles[fileKey] = data.ID;
}

// Creates a service task for every new task file. Returns the created tasks
// whose descriptions may link to tasks created after them.
std::vector<LinkFix> createNewTasks(const api::Client& client, PipelineContext& ctx, PushResult& result) {
  std::vector<LinkFix> linkFixes;
  eachWithProgress(ctx, ctx.NewTasks, "Creating new tasks...", [&](const NewTaskFile& file) {
    auto created = createOrAdopt(client, ctx, file);
    if (!created) {
      result.PushErrors.push_back({file.Filename, file.Task.Title, created.error().message});
      ctx.Retry.insert(file.Filename);
      return;
    }
    TaskData data = apiTaskToTaskData(*created);
    bindCreatedTask(ctx, file, data);
    const std::string& description = file.Task.Description;
    if (!description.empty() &&
        (description.find("[[") != std::string::npos || description.find(".md)") != std::string::npos)) {
      linkFixes.push_back({data.ID, file.Filename, description});
    }
    ++result.CreatedCount;
    result.PushedTasks.push_back({data.ID, data.Title});
  });
  return linkFixes;
}

// Resolves the links of the tasks just created again, now that every new
// task has an id, and sends the descriptions that changed; a file takes the
// resolved links only once the service has them.
void fixCreatedLinks(const api::Client& client, PipelineContext& ctx, const std::vector<LinkFix>& linkFixes) {
  if (linkFixes.empty() || ctx.Titles.empty()) return;
  for (const auto& fix : linkFixes) {
    std::string resolved =
        ResolveRelativeLinksInContent(ResolveWikilinksInContent(fix.Description, ctx.Titles), ctx.Titles);
    if (resolved == fix.Description) continue;
    api::UpdateTaskRequest update;
    update.description = ConvertURLsToApp(resolved);
    auto fixed = client.UpdateTask(fix.TaskID, update);
    if (!fixed) {
      // The file keeps the links as written, so it never shows what the
      // service does not hold, and is sent whole by the next pass, which
      // resolves them again; pull leaves it alone until then.
      ctx.Report->warn(
          fmt::format("[sync] Warning: failed to update links in {}: {}", fix.Filename, fixed.error().message));
      ctx.Unpushed.insert(fix.TaskID);
      ctx.Retry.insert(fix.Filename);
      continue;
    }
    ctx.State.know(fix.TaskID, VersionOf(fixed->updated_at));
    // The file is left alone when the user changed it after its id was
    // written: that edit is newer, and the next pass resolves its links.
    const std::string filePath = JoinPath(ctx.Dir, fix.Filename);
    auto seen = ctx.Seen.find(fix.Filename);
    if (seen == ctx.Seen.end()) continue;
    auto raw = ReadFileWithStat(filePath);
    if (!raw || !raw->second.sameVersion(seen->second) || raw->second.MtimeNanos != ctx.Stamp * 1000000) continue;
    Document doc = splitDocument(raw->first);
    if (doc.block.empty()) continue;
    std::string local = ConvertURLsToLocal(resolved, ctx.Resources, ctx.TaskFiles, ctx.NoteFiles);
    if (auto written = ReplaceIfUnchanged(filePath, doc.bom + doc.block + local, raw->second, ctx.Stamp);
        written && *written) {
      ctx.Seen[fix.Filename] = **written;
    }
  }
}

// Puts a created note's id into its file. A file untouched since the scan is
// written as a pulled note would be; one the user saved since gets its id
// merged in.
util::Status writeCreatedNote(PipelineContext& ctx, const NewNoteFile& file, const NoteData& note) {
  const std::string filePath = JoinPath(ctx.Dir, file.Filename);
  auto scanned = ctx.Seen.find(file.Filename);
  auto current = StatFile(filePath);
  if (scanned != ctx.Seen.end() && current && current->sameVersion(scanned->second)) {
    auto rendered = ReplaceIfUnchanged(
        filePath, GenerateNoteMarkdown(note, file.TaskID, ctx.Resources, ctx.TaskFiles, ctx.NoteFiles), *current,
        ctx.Stamp);
    if (!rendered) return std::unexpected(rendered.error());
    if (*rendered) {
      ctx.Seen[file.Filename] = **rendered;
      return {};
    }
  }
  return writeNoteIDBack(ctx, file.Filename, note, file.TaskID);
}

// Creates a service note for every new note file.
void createNewNotes(const api::Client& client, PipelineContext& ctx, PushResult& result) {
  eachWithProgress(ctx, ctx.NewNotes, "Creating new notes...", [&](const NewNoteFile& file) {
    auto created = client.AddNote(file.TaskID, file.Content);
    if (!created) {
      result.PushErrors.push_back({file.TaskID, file.Title, created.error().message});
      ctx.Retry.insert(file.Filename);
      return;
    }
    ctx.State.know(file.TaskID, std::max(VersionOf(created->created_at), VersionOf(created->updated_at)));
    NoteData note{created->id, file.Content, FormatServiceTime(created->created_at),
                  FormatServiceTime(created->updated_at)};
    if (auto written = writeCreatedNote(ctx, file, note); !written) {
      ctx.Report->warn(
          fmt::format("[sync] Warning: failed to write id back to {}: {}", file.Filename, written.error().message));
    }
    ctx.NoteFiles[file.TaskID + "/" + note.ID] = file.Filename;
  });
}

// Sends one changed task and its changed notes. A task without a title or a
// status sends only its notes. False when the task update failed, so nothing
// of the change was sent.
bool sendChange(const api::Client& client, PipelineContext& ctx, const LocalChange& change, PushResult& result) {
  const ParsedTask& task = change.Task;
  if (ctx.State.Gone.contains(change.TaskID)) {
    // Said when it was found; the file is the user's now.
    ctx.Unpushed.insert(change.TaskID);
    return false;
  }
  if (!task.Title.empty() && !task.Status.empty()) {
    api::UpdateTaskRequest update;
    update.title = task.Title;
    update.status = normalizeStatusForAPI(task.Status);
    if (!task.Description.empty()) update.description = ConvertURLsToApp(task.Description);
    update.tags = task.Tags;
    auto updated = client.UpdateTask(change.TaskID, update);
    if (!updated && updated.error().httpStatus == 404) {
      // Deleted on the service: said once, and the file stays as it is
      // without being marked for another try.
      ctx.Report->warn(fmt::format("Warning: {}: its task {} no longer exists on the service; the file is left as "
                                   "it is and no longer sent",
                                   change.Filename, change.TaskID));
      ctx.State.Gone.insert(change.TaskID);
      ctx.Unpushed.insert(change.TaskID);
      return false;
    }
    if (!updated) {
      result.PushErrors.push_back({change.TaskID, task.Title, updated.error().message});
      markUnpushed(ctx, change);
      return false;
    }
    ctx.State.know(change.TaskID, VersionOf(updated->updated_at));
  }
  for (const auto& note : change.Notes) {
    auto updated = client.UpdateNote(change.TaskID, note.ID, ConvertURLsToApp(note.Content));
    if (updated) {
      ctx.State.know(change.TaskID, VersionOf(updated->updated_at));
      continue;
    }
    ctx.Report->warn(fmt::format("[sync] Warning: failed to update note {}: {}", note.ID, updated.error().message));
    ctx.Unpushed.insert(change.TaskID);
    ctx.Retry.insert(note.Filename);
  }
  return true;
}

// Sends the changes of known tasks, except those whose conflict was resolved
// for the service's version or for neither.
void pushLocalChanges(const api::Client& client, PipelineContext& ctx, PushResult& result) {
  std::vector<const LocalChange*> changes;
  for (const auto& change : ctx.LocalChanges) {
    auto resolution = ctx.resolutionOf(change.TaskID);
    if (!resolution || *resolution == ConflictResolution::KeepLocal) changes.push_back(&change);
  }
  eachWithProgress(ctx, changes, "Pushing local changes...", [&](const LocalChange* change) {
    if (!sendChange(client, ctx, *change, result)) return;
    ++result.PushedCount;
    result.PushedTasks.push_back({change->TaskID, change->Task.Title});
  });
}

// What was not sent is marked changed again (just after the pass's time),
// so the next pass takes it up even though the watermark moves past it.
void markForRetry(const PipelineContext& ctx) {
  for (const auto& name : ctx.Retry) {
    const std::string filePath = JoinPath(ctx.Dir, name);
    auto mtime = FileMtime(filePath);
    if (!mtime || *mtime > ctx.PassTime) continue;
    // Stamping fails only for a file removed since it was read (nothing left
    // to send) or one this user may not stamp; what was not sent has been
    // reported already, and the file itself is as the user left it.
    (void)SetMtime(filePath, ctx.PassTime + 1);
  }
}

}  // namespace

util::Result<PushResult> Push(const api::Client& client, PipelineContext& ctx) {
  PushResult result;
  if (ctx.Full) {
    holdBackEverything(ctx);
  } else {
    std::vector<LinkFix> linkFixes = createNewTasks(client, ctx, result);
    fixCreatedLinks(client, ctx, linkFixes);
    createNewNotes(client, ctx, result);
    pushLocalChanges(client, ctx, result);
  }
  markForRetry(ctx);
  return result;
}

}  // namespace qvsync
