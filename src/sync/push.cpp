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
#include "sync/scan.h"
#include "text/utf8.h"
#include "util/quote.h"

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
    auto read = ctx.Reads.find(name);
    // Whether the file still holds what the scan read: then what is written
    // now is what the pass knows of it. A save since is the user's newer
    // edit, which stays a change.
    const bool asScanned = read != ctx.Reads.end() && read->second.Digest == ContentDigest(raw->first);
    auto written = ReplaceIfUnchanged(path, content, raw->second, untouched ? std::optional<Millis>(ctx.Stamp)
                                                                              : std::nullopt);
    if (!written) return std::unexpected(written.error());
    if (*written) {
      ctx.Seen[name] = **written;
      if (asScanned) {
        ctx.recordWritten(name, **written, content);
      } else {
        ctx.Retry.insert(name);
      }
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


// Whether a failed request certainly did not reach the service: it answered
// with a refusal. Without an answer, or with a server error, it may have.
bool certainlyRefused(const util::Error& error) {
  return error.httpStatus && *error.httpStatus >= 400 && *error.httpStatus < 500;
}

// The digests of what a creation sends, one per field.
struct Sent {
  std::string title, description, status, tags;
};

Sent sentOf(std::string_view title, std::string_view description, std::string_view status,
            const std::vector<std::string>& tags) {
  return {ContentDigest(title), ContentDigest(description), ContentDigest(status),
          TagsDigest(tags)};
}

Sent sentOf(const PendingCreate& pending) {
  return {pending.Title, pending.Description, pending.Status, pending.Tags};
}

// A request's window on the service's clock, opened before it left: to its
// timeout until its failure is seen (see closeWindow). Without a reading of
// the service's clock (no Date header, no recorded offset) the window opens
// the look-back's width on either side on this machine's clock: it narrows
// the search for a similar task and proves nothing.
struct Window {
  std::int64_t since, until;
  bool placed;
};

std::int64_t localNowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Window requestWindow(const api::Client& client, const PipelineContext& ctx) {
  if (auto service = ctx.serviceNowMillis(client)) {
    return {*service - kWindowMarginMillis, *service - kWindowMarginMillis + kRequestWindowMillis, true};
  }
  const std::int64_t now = localNowMillis();
  return {now - 15 * 60 * 1000, now + 15 * 60 * 1000 + kRequestWindowMillis, false};
}

// What a creation left behind on the service, if anything: among the tasks
// no file is bound to, the task that holds everything sent and was made
// while the request was out, which is this client's own; else the task most
// like it (the same title, or the same description), which proves nothing
// and is only named, so that the user can remove one of the two. That one
// may be bound already: a pull that could not settle the creation writes
// what the earlier attempt made to a file of its own.
struct LeftBehind {
  std::optional<api::Task> own;
  std::optional<api::Task> similar;
};

util::Result<LeftBehind> findLeftBehind(const api::Client& client, const PipelineContext& ctx,
                                        const PendingCreate& pending) {
  api::QueryTasksRequest request;
  request.query = fmt::format("created_at >= '{}'", FormatUTCSeconds(pending.SinceMillis));
  request.pageSize = 1000;
  const Sent sent = sentOf(pending);
  const std::string noDescription = ContentDigest("");
  LeftBehind found;
  int closest = 0;
  auto consider = [&](std::vector<api::Task>& tasks) {
    for (auto& task : tasks) {
      const Version created = VersionOf(task.created_at);
      if (created < static_cast<Version>(pending.SinceMillis / 1000 * 1000) * 1000000) continue;
      const Sent now = sentOf(task.title, task.description, task.status, task.tags);
      const bool exact = now.title == sent.title && now.description == sent.description &&
                         now.status == sent.status && now.tags == sent.tags;
      if (exact && !ctx.TaskFiles.contains(task.id) && MadeInsideWindow(pending, created)) {
        // Two such tasks hold the same: the first made is taken.
        if (!found.own || created < VersionOf(found.own->created_at)) found.own = task;
        continue;
      }
      const int likeness = exact ? 3
                           : now.title == sent.title ? 2
                           : (now.description == sent.description && sent.description != noDescription) ? 1
                                                                                                           : 0;
      if (likeness > closest) {
        closest = likeness;
        found.similar = std::move(task);
      }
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

// Closes a create's window once its failure is seen. A refusal made
// nothing: the entry goes. Any other failure may have made the task, at the
// latest now: the window runs from before the request left to now, with a
// margin each side, on the service's clock as the last reply dated it (or
// the recorded offset); without either it stays as it is.
void closeWindow(const api::Client& client, PipelineContext& ctx, const util::Error& error,
                 std::chrono::steady_clock::time_point sentAt) {
  if (certainlyRefused(error)) {
    ctx.State.Creating.pop_back();
    return;
  }
  auto service = ctx.serviceNowMillis(client);
  if (!service) return;
  const std::int64_t out =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sentAt).count();
  PendingCreate& entry = ctx.State.Creating.back();
  entry.SinceMillis = *service - out - kWindowMarginMillis;
  entry.UntilMillis = *service + kWindowMarginMillis;
  entry.Placed = true;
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
  // writes take the service's values, and tags the service does not have
  // are dropped, as a pulled file would not show them. A deadline the
  // service does not have stays: it could not be sent yet, and the next
  // pass sends it.
  return rewriteFrontmatter(ctx, name, [&](yaml::Mapping& fields) {
    fields.erase("tags");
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

// The journal entry of an earlier pass's creation for this file: the one
// made for the same file name, or for the same content (the user may have
// renamed the file since, or edited it, but not both).
std::vector<PendingCreate>::iterator pendingFor(PipelineContext& ctx, std::string_view kind, const std::string& file,
                                                const Sent& sent) {
  auto& creating = ctx.State.Creating;
  auto byName = std::find_if(creating.begin(), creating.end(),
                             [&](const PendingCreate& c) { return c.Kind == kind && c.File == file; });
  if (byName != creating.end()) return byName;
  return std::find_if(creating.begin(), creating.end(), [&](const PendingCreate& c) {
    return c.Kind == kind && c.Title == sent.title && c.Description == sent.description &&
           c.Status == sent.status && c.Tags == sent.tags;
  });
}

// A creation's window proves a task this client's own only on the service's
// clock, and a folder's first pass sends its creates before any other
// request: a pass without a reading of that clock takes one first, through
// the listing its pull needs anyway (kept for the pull) or, when it pulls
// nothing, through the service's health. A pass that adds notes reads the
// health instead, since a listing taken now would lack them when the pull
// writes their tasks. A pass that has had a reply already (its change query,
// its listing) had one without a date, as the next would be: its windows
// stay on this machine's clock, proving nothing.
void readServiceClock(const api::Client& client, PipelineContext& ctx) {
  if (ctx.ClockAsked || ctx.serviceNowMillis(client)) return;
  ctx.ClockAsked = true;
  const bool listsForPull = !ctx.PushOnly && !ctx.Metadata.LastSyncTime && !ctx.Listing;
  if (listsForPull && ctx.NewNotes.empty()) {
    auto listed = client.ListTasks();
    if (!listed) return;
    ctx.Listing.emplace();
    ctx.Listing->reserve(listed->size());
    for (const auto& task : *listed) ctx.Listing->push_back(apiTaskToTaskData(task));
    return;
  }
  if (!ctx.PushOnly && !listsForPull) return;
  auto service = client.ServiceTime();
  if (!service) return;
  ctx.ClockOffsetMillis =
      static_cast<std::int64_t>(service->utcSeconds().time_since_epoch().count()) * 1000 - localNowMillis();
}

// Keeps the last sync time this pass records before the service's version
// stamped `at`, so that the next pass lists that version again.
void listAgainFrom(PipelineContext& ctx, Version at) {
  if (at <= 0) return;
  const Millis floor = at / 1000000000 * 1000 - 1000;
  ctx.SyncFloor = ctx.SyncFloor ? std::min(*ctx.SyncFloor, floor) : floor;
}

// What a creation goes out beside: a task or note an earlier attempt may
// have made, which proves nothing; its id, and a task's title.
struct Beside {
  std::string id, title;
  // Read from the sync state, which anyone may have edited: it names a task
  // only once the service shows one like the task made (confirmedTwin).
  bool recorded = false;
};

// An id as a warning shows it: a service's or the state's id that is no
// identifier is quoted, so no byte of it acts on the terminal.
std::string shownID(std::string_view id) { return IsUUID(id) ? std::string(id) : util::quote(id); }

// The task a creation went out beside, as the service holds it, when it is
// one like the task made (the same title, or the same description); absent
// otherwise, so that no warning advises removing an unrelated task.
std::optional<Beside> confirmedTwin(const api::Client& client, const Beside& beside, const api::Task& made) {
  if (!beside.recorded) return beside;
  if (!IsUUID(beside.id) || beside.id == made.id) return std::nullopt;
  auto twin = client.GetTask(beside.id);
  if (!twin) return std::nullopt;
  const bool like = twin->title == made.title || (!made.description.empty() && twin->description == made.description);
  if (!like) return std::nullopt;
  return Beside{twin->id, twin->title};
}

// Puts a creation on record, and the record on disk, before it is sent, so
// a pass killed mid-request looks for what it made rather than making
// another.
// What it goes out beside is on record too: the pass that meets the
// duplicate says so even when the one that made it was killed.
util::Status journal(const api::Client& client, PipelineContext& ctx, std::string kind, const std::string& file,
                     const Sent& sent, std::string taskID = {}, const Beside& beside = {}) {
  readServiceClock(client, ctx);
  PendingCreate entry;
  entry.Kind = std::move(kind);
  entry.File = file;
  entry.TaskID = std::move(taskID);
  entry.Title = sent.title;
  entry.Description = sent.description;
  entry.Status = sent.status;
  entry.Tags = sent.tags;
  entry.BesideID = beside.id;
  entry.BesideTitle = beside.title;
  const Window window = requestWindow(client, ctx);
  entry.SinceMillis = window.since;
  entry.UntilMillis = window.until;
  entry.Placed = window.placed;
  ctx.State.Creating.push_back(std::move(entry));
  // The ids written back so far reach the disk before the state stops
  // listing their creations.
  util::Status saved = SyncFolder(ctx.Dir);
  if (saved) saved = WriteSyncState(ctx.Dir, ctx.State);
  if (!saved) ctx.State.Creating.pop_back();
  return saved;
}

struct Made {
  api::Task task;
  // Found on the service, made by an earlier pass, rather than created now.
  bool adopted = false;
  // The file no longer holds what was sent: the user edited it since.
  bool edited = false;
  // The task holds more than was sent (notes, a deadline): someone changed
  // it since it was made.
  bool changed = false;
  // Created, by this pass or the earlier attempt adopted, beside this task,
  // which is like it but proves nothing.
  std::optional<Beside> similar;
};

// The service task for a new task file: the one an earlier pass created
// without its id reaching the file, when the service proves it, else a new
// one. The error's message is what the push error says.
util::Result<Made> createOrAdopt(const api::Client& client, PipelineContext& ctx, const NewTaskFile& file) {
  const std::string status = normalizeStatusForAPI(file.Task.Status);
  const Sent sent = sentOf(file.Task.Title, file.Task.Description, status, file.Task.Tags);
  std::optional<Beside> similar;
  auto pending = pendingFor(ctx, "task", file.Filename, sent);
  if (pending != ctx.State.Creating.end()) {
    auto found = findLeftBehind(client, ctx, *pending);
    if (!found) return util::fail("could not check whether an earlier pass created it: " + found.error().message);
    const Sent before = sentOf(*pending);
    if (!pending->BesideID.empty()) similar = Beside{pending->BesideID, pending->BesideTitle, true};
    ctx.State.Creating.erase(pending);
    if (found->own) {
      const bool edited = before.title != sent.title || before.description != sent.description ||
                          before.status != sent.status || before.tags != sent.tags;
      const bool changed = !found->own->notes.empty() || static_cast<bool>(found->own->deadline);
      return Made{std::move(*found->own), true, edited, changed, std::move(similar)};
    }
    if (!similar && found->similar) similar = Beside{found->similar->id, found->similar->title};
  }
  if (auto saved = journal(client, ctx, "task", file.Filename, sent, {}, similar.value_or(Beside{})); !saved) {
    return std::unexpected(saved.error());
  }
  api::CreateTaskRequest request{file.Task.Title, file.Task.Description, status, file.Task.Tags, ""};
  const auto sentAt = std::chrono::steady_clock::now();
  auto created = client.CreateTask(request);
  if (!created) {
    closeWindow(client, ctx, created.error(), sentAt);
    return std::unexpected(created.error());
  }
  return Made{std::move(*created), false, false, false, std::move(similar)};
}

// Ties a created task to its file: the id goes into the file and the maps
// take it under its title and its file name, so pull and the link fixes find
// it. A failed write-back is warned about and the task counts as created.
// A file that holds more than the service took (`ahead`: an edit made since
// the creation was sent, a deadline not sent yet) is recorded as changed
// from the start, not only at the end of the pass: a pass that ends before
// it sends that edit, after it saved its state for another request, must not
// leave the file recorded as the service's, or the next pass would pull a
// colleague's save over the user's line.
void bindCreatedTask(PipelineContext& ctx, const NewTaskFile& file, const TaskData& data, bool ahead) {
  ctx.recordTask(data, file.Filename);
  auto written = writeIDBackToFile(ctx, file.Filename, data);
  if (ahead || ctx.Retry.contains(file.Filename)) ctx.State.Files[file.Filename] = FileRecord{};
  // Once the id is in the file the creation is settled; the record goes
  // with the next save of the state.
  if (written) {
    std::erase_if(ctx.State.Creating, [&](const PendingCreate& c) { return c.Kind == "task" && c.File == file.Filename; });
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

TaskData withTypedDeadline(const api::Client& client, PipelineContext& ctx, const NewTaskFile& file, TaskData made);

// Creates a service task for every new task file. Returns the created tasks
// whose descriptions may link to tasks created after them.
std::vector<LinkFix> createNewTasks(const api::Client& client, PipelineContext& ctx, PushResult& result) {
  std::vector<LinkFix> linkFixes;
  std::vector<LocalChange> edited;
  eachWithProgress(ctx, ctx.NewTasks, "Creating new tasks...", [&](const NewTaskFile& file) {
    auto created = createOrAdopt(client, ctx, file);
    if (!created) {
      result.PushErrors.push_back({file.Filename, file.Task.Title, created.error().message});
      ctx.Retry.insert(file.Filename);
      return;
    }
    TaskData data = apiTaskToTaskData(created->task);
    if (created->adopted) {
      // An adoption changes neither side's text: the file keeps what the
      // user wrote, and takes only the id and times.
      TaskData shown = data;
      shown.Title = file.Task.Title;
      shown.Status = file.Task.Status;
      shown.Tags = file.Task.Tags;
      shown.Deadline = {};
      bindCreatedTask(ctx, file, shown, created->edited || !text::TrimSpace(file.Task.Deadline).empty());
      if (created->changed) {
        // Changed on the service since it was made: the version as made is
        // what this client knows, so the next pass pulls the change, or
        // meets it as a conflict when the file was edited too.
        TaskRecord& record = ctx.State.Tasks[data.ID];
        record.At = VersionOf(created->task.created_at);
        record.Digest.clear();
        if (created->edited) {
          ctx.Unpushed.insert(data.ID);
          ctx.Retry.insert(file.Filename);
        }
        listAgainFrom(ctx, VersionOf(created->task.updated_at));
      } else {
        ctx.recordTask(data, file.Filename);
        // Listed by this pass's query as someone's new task, it is this
        // client's own: there is nothing to pull.
        std::erase_if(ctx.RemoteChanges, [&](const TaskData& r) { return r.ID == data.ID && ctx.isOwn(r); });
        // The service holds no deadline of it: one in the file goes as an
        // edit.
        if (created->edited || !text::TrimSpace(file.Task.Deadline).empty()) {
          edited.push_back({data.ID, file.Filename, file.Task, {}, file.Mtime});
        }
      }
    } else {
      data = withTypedDeadline(client, ctx, file, std::move(data));
      bindCreatedTask(ctx, file, data, false);
    }
    if (auto twin = created->similar ? confirmedTwin(client, *created->similar, created->task) : std::nullopt) {
      ctx.Report->warn(fmt::format("Warning: {} was created as a new task beside the similar task {} ({}), which "
                                   "an earlier attempt to create it may have made; remove one of them if they are "
                                   "the same",
                                   file.Filename, util::quote(twin->title), shownID(twin->id)));
    }
    const std::string& description = file.Task.Description;
    if (!description.empty() &&
        (description.find("[[") != std::string::npos || description.find(".md)") != std::string::npos)) {
      linkFixes.push_back({data.ID, file.Filename, description});
    }
    ++(created->adopted ? result.AdoptedCount : result.CreatedCount);
    result.PushedTasks.push_back({data.ID, data.Title});
  });
  for (auto& change : edited) ctx.LocalChanges.push_back(std::move(change));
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
    ctx.recordTask(apiTaskToTaskData(*fixed), fix.Filename);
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
    const std::string content = doc.bom + doc.block + local;
    if (auto written = ReplaceIfUnchanged(filePath, content, raw->second, ctx.Stamp); written && *written) {
      ctx.Seen[fix.Filename] = **written;
      ctx.recordWritten(fix.Filename, **written, content);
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
    const std::string content = GenerateNoteMarkdown(note, file.TaskID, ctx.Resources, ctx.TaskFiles, ctx.NoteFiles);
    auto rendered = ReplaceIfUnchanged(filePath, content, *current, ctx.Stamp);
    if (!rendered) return std::unexpected(rendered.error());
    if (*rendered) {
      ctx.Seen[file.Filename] = **rendered;
      ctx.recordWritten(file.Filename, **rendered, content);
      return {};
    }
  }
  return writeNoteIDBack(ctx, file.Filename, note, file.TaskID);
}

// The note an earlier pass added to the task without its id reaching the
// file, if one did: not bound to a file, holding the content sent, and
// added while the request was out (on the service's clock). Else the note
// most like it, which proves nothing and is named: one that holds the
// content (added at another time), else one added while the request was out
// (edited since), or the one an earlier attempt went out beside. Either may
// be bound already: a pull that could not settle the addition writes what
// the earlier attempt made to a file of its own.
struct NoteLeftBehind {
  std::optional<api::Note> own;
  std::optional<api::Note> similar;
};

// Whether `c` is the entry of the same creation as `pending`, or of a value
// sent since to the note it made (see updateAdoptedNote): the same file of
// the same task, in the same window.
bool sameCreation(const PendingCreate& c, const PendingCreate& pending) {
  return c.Kind == pending.Kind && c.File == pending.File && c.TaskID == pending.TaskID &&
         c.SinceMillis == pending.SinceMillis && c.UntilMillis == pending.UntilMillis && c.Placed == pending.Placed;
}

util::Result<NoteLeftBehind> findLeftBehindNote(const api::Client& client, const PipelineContext& ctx,
                                                const PendingCreate& pending) {
  auto task = client.GetTask(pending.TaskID);
  if (!task) {
    if (task.error().httpStatus == 404) return NoteLeftBehind{};
    return std::unexpected(task.error());
  }
  NoteLeftBehind found;
  int closest = 0;
  for (auto& note : task->notes) {
    const bool bound = ctx.NoteFiles.contains(pending.TaskID + "/" + note.id);
    // The note holds what its creation sent, or what an update of it sent
    // before its id reached the file.
    const std::string content = ContentDigest(note.content);
    const bool same = std::any_of(ctx.State.Creating.begin(), ctx.State.Creating.end(), [&](const PendingCreate& c) {
      return sameCreation(c, pending) && c.Description == content;
    });
    const Version at = VersionOf(note.created_at);
    const bool inside = MadeInsideWindow(pending, at);
    if (same && inside && !bound) {
      if (!found.own || at < VersionOf(found.own->created_at)) found.own = std::move(note);
      continue;
    }
    const int likeness = same ? 2 : (inside || note.id == pending.BesideID) ? 1 : 0;
    if (likeness > closest) {
      closest = likeness;
      found.similar = std::move(note);
    }
  }
  return found;
}

// Said of a note added beside one an earlier attempt may have made.
void warnOfTwinNote(const PipelineContext& ctx, const NewNoteFile& file, const api::Note& beside) {
  if (ContentDigest(beside.content) == ContentDigest(file.Content)) {
    ctx.Report->warn(fmt::format("Warning: {} was added as a new note beside the note {} of its task, which holds "
                                 "the same and which an earlier attempt to add it may have made; remove one of them "
                                 "if they are the same",
                                 file.Filename, shownID(beside.id)));
    return;
  }
  ctx.Report->warn(fmt::format("Warning: {} was added as a new note beside the similar note {} of its task, which an "
                               "earlier attempt to add it may have made; remove one of them if they are the same",
                               file.Filename, shownID(beside.id)));
}

PendingUpdate* pendingUpdateOf(PipelineContext& ctx, const std::string& taskID);
void forgetUpdate(PipelineContext& ctx, const std::string& taskID);
util::Status journalUpdate(PipelineContext& ctx, PendingUpdate entry);

// Sends the file's content to the note an earlier pass added for it, which
// holds another. Until the id is in the file, the note is found only by the
// values its creation's entry lists, and the task's version holding it is
// this client's own only by the values the task's journal lists: the
// content goes on record in both (an entry of the same creation, and the
// note's part on top of `base`, the version read) and on disk before it is
// sent, so a pass that never sees the reply still knows the note holding
// either value, rather than adding it again or calling it someone else's.
// Once the outcome is seen the task's journal is as it was before, and a
// value the service refused leaves the creation's entries as well.
util::Result<api::Note> updateAdoptedNote(const api::Client& client, PipelineContext& ctx, const NewNoteFile& file,
                                          PendingCreate sentFor, const std::string& noteID,
                                          const std::optional<TaskData>& base) {
  sentFor.Description = ContentDigest(file.Content);
  const PendingCreate created = sentFor;
  std::optional<PendingUpdate> earlier;
  if (const PendingUpdate* open = pendingUpdateOf(ctx, file.TaskID)) earlier = *open;
  SentChange sent;
  sent.Notes.emplace_back(noteID, file.Content);
  std::vector<std::pair<std::string, std::string>> files;
  if (earlier) files = earlier->Files;
  if (auto read = ctx.Reads.find(file.Filename); read != ctx.Reads.end()) {
    files.emplace_back(file.Filename, read->second.Digest);
  }
  ctx.State.Creating.push_back(std::move(sentFor));
  auto seen = [&] {
    if (auto it = std::find(ctx.State.Creating.begin(), ctx.State.Creating.end(), created);
        it != ctx.State.Creating.end()) {
      ctx.State.Creating.erase(it);
    }
  };
  if (auto saved = journalUpdate(ctx, JournalEntryOf(file.TaskID, sent, base, files, earlier ? &*earlier : nullptr));
      !saved) {
    seen();
    if (earlier && !pendingUpdateOf(ctx, file.TaskID)) ctx.State.Updating.push_back(std::move(*earlier));
    return std::unexpected(saved.error());
  }
  auto updated = client.UpdateNote(file.TaskID, noteID, file.Content);
  if (updated || certainlyRefused(updated.error())) {
    if (!updated) seen();
    forgetUpdate(ctx, file.TaskID);
    if (earlier) ctx.State.Updating.push_back(std::move(*earlier));
  }
  return updated;
}

// The service note for a new note file: the one an earlier pass added, else
// a new one, journalled like a task's creation.
util::Result<api::Note> addOrAdoptNote(const api::Client& client, PipelineContext& ctx, const NewNoteFile& file,
                                       const std::optional<TaskData>& base) {
  const std::string empty;
  const Sent sent = sentOf(file.TaskID, file.Content, empty, {});
  std::optional<api::Note> similar;
  auto pending = pendingFor(ctx, "note", file.Filename, sent);
  if (pending != ctx.State.Creating.end() && pending->TaskID == file.TaskID) {
    auto found = findLeftBehindNote(client, ctx, *pending);
    if (!found) return util::fail("could not check whether an earlier pass created it: " + found.error().message);
    const bool wentBeside = !pending->BesideID.empty();
    const PendingCreate creation = *pending;
    auto forget = [&] {
      std::erase_if(ctx.State.Creating, [&](const PendingCreate& c) { return sameCreation(c, creation); });
    };
    similar = std::move(found->similar);
    if (found->own) {
      // The addition adopted went out beside a note like it: said again, as
      // the pass that made it may not have lived to say it.
      if (wentBeside && similar) warnOfTwinNote(ctx, file, *similar);
      if (ContentDigest(found->own->content) == sent.description) {
        forget();
        return std::move(*found->own);
      }
      // Edited since the addition was sent: the file's content goes out.
      auto updated = updateAdoptedNote(client, ctx, file, creation, found->own->id, base);
      if (!updated) return std::unexpected(updated.error());
      forget();
      return std::move(*updated);
    }
    forget();
  }
  const Beside beside = similar ? Beside{similar->id, ""} : Beside{};
  if (auto saved = journal(client, ctx, "note", file.Filename, sent, file.TaskID, beside); !saved) {
    return std::unexpected(saved.error());
  }
  const auto sentAt = std::chrono::steady_clock::now();
  auto created = client.AddNote(file.TaskID, file.Content);
  if (!created) {
    closeWindow(client, ctx, created.error(), sentAt);
  } else if (similar) {
    warnOfTwinNote(ctx, file, *similar);
  }
  return created;
}

PendingUpdate* pendingUpdateOf(PipelineContext& ctx, const std::string& taskID) {
  auto entry = std::find_if(ctx.State.Updating.begin(), ctx.State.Updating.end(),
                            [&](const PendingUpdate& u) { return u.TaskID == taskID; });
  return entry == ctx.State.Updating.end() ? nullptr : &*entry;
}

// Takes the change's record out of the journal once every reply is read.
void forgetUpdate(PipelineContext& ctx, const std::string& taskID) {
  std::erase_if(ctx.State.Updating, [&](const PendingUpdate& u) { return u.TaskID == taskID; });
}

// Asks the service, right after a reply was lost, what it now holds of the
// task: absent when that cannot be read either.
std::optional<TaskData> readBack(const api::Client& client, const std::string& taskID) {
  auto task = client.GetTask(taskID);
  if (!task) return std::nullopt;
  return apiTaskToTaskData(*task);
}

// What the service's version of a task is to this client (OwnershipOf),
// the notes this pass added to it counted as parts it sent.
Ownership ownershipOf(const PipelineContext& ctx, const TaskData& version) {
  auto added = ctx.AddedNotes.find(version.ID);
  return OwnershipOf(ctx.State, version, ctx.NoteFiles,
                     added == ctx.AddedNotes.end() ? std::vector<std::pair<std::string, std::string>>{} : added->second);
}

// Records that nothing proves what the service holds of the task after a
// change: its next version is a change, pulled or met as a conflict, and
// nothing is lost.
void recordUnknown(PipelineContext& ctx, const std::string& taskID, Version at) {
  if (at == 0 && !ctx.State.Tasks.contains(taskID)) return;
  TaskRecord& record = ctx.State.Tasks[taskID];
  if (at != 0) record.At = std::max(record.At, at);
  record.Digest.clear();
  if (auto file = ctx.TaskFiles.find(taskID); file != ctx.TaskFiles.end()) record.File = file->second;
}

// A task read right before its change goes out. A task is taken for deleted
// only when the service says so twice: a one-off "not found" from a service
// that still holds the task must not leave the change unsent until the file
// is edited again.
struct TaskRead {
  std::optional<TaskData> task;
  bool deleted = false;
  std::string error;
};

TaskRead readTask(const api::Client& client, const std::string& id) {
  for (int attempt = 0;; ++attempt) {
    auto task = client.GetTask(id);
    if (task) return {apiTaskToTaskData(*task), false, {}};
    if (task.error().httpStatus != 404) return {std::nullopt, false, task.error().message};
    if (attempt == 1) return {std::nullopt, true, {}};
  }
}

// The new note files of a task.
std::vector<NewNoteFile> newNotesOf(const PipelineContext& ctx, const std::string& taskID) {
  std::vector<NewNoteFile> notes;
  std::copy_if(ctx.NewNotes.begin(), ctx.NewNotes.end(), std::back_inserter(notes),
               [&](const NewNoteFile& note) { return note.TaskID == taskID; });
  return notes;
}

// The scan's change of a task, or an empty one when it has none.
LocalChange changeOf(const PipelineContext& ctx, const std::string& taskID) {
  const LocalChange* change = ctx.changeOf(taskID);
  return change ? *change : LocalChange{taskID, {}, {}, {}, 0};
}

// What the folder holds unsent of the task: its change and its new note
// files (UnsentDigest).
std::string unsentDigest(const PipelineContext& ctx, const LocalChange& change) {
  return UnsentDigest(change, newNotesOf(ctx, change.TaskID), ctx.Reads);
}

// Whether the folder holds for the task just what it held when the task was
// found deleted: none of it is sent again, nor said again.
bool stillGone(const PipelineContext& ctx, const LocalChange& change) {
  auto gone = ctx.State.Gone.find(change.TaskID);
  return gone != ctx.State.Gone.end() && gone->second == unsentDigest(ctx, change);
}

// The task of `change` no longer exists on the service: said once for what
// the folder holds of it, each file of its change and each new note file
// named, which all stay as they are; sent again only once edited.
void foundDeleted(PipelineContext& ctx, const LocalChange& change) {
  std::vector<std::string> files;
  if (!change.Filename.empty() || !change.Notes.empty()) files = ChangedFiles(change);
  for (const auto& note : newNotesOf(ctx, change.TaskID)) files.push_back(note.Filename);
  for (const auto& file : files) {
    ctx.Report->warn(fmt::format("Warning: {}: its task {} no longer exists on the service; the file is left as "
                                 "it is and sent again only once edited",
                                 file, change.TaskID));
  }
  ctx.State.Gone[change.TaskID] = unsentDigest(ctx, change);
  forgetUpdate(ctx, change.TaskID);
}

// Creates a service note for a new note file.
void addNewNote(const api::Client& client, PipelineContext& ctx, const NewNoteFile& file, PushResult& result) {
  // The task found deleted with what the folder now holds of it: the note
  // waits, said once, until a file of the task changes.
  const LocalChange change = changeOf(ctx, file.TaskID);
  if (stillGone(ctx, change)) return;
  TaskRead read = readTask(client, file.TaskID);
  if (read.deleted) return foundDeleted(ctx, change);
  std::optional<TaskData> base = std::move(read.task);
  const bool proven = base && ownershipOf(ctx, *base).own();
  auto created = addOrAdoptNote(client, ctx, file, proven ? base : std::nullopt);
  if (!created) {
    result.PushErrors.push_back({file.TaskID, file.Title, created.error().message});
    ctx.Retry.insert(file.Filename);
    return;
  }
  NoteData note{created->id, file.Content, FormatServiceTime(created->created_at),
                FormatServiceTime(created->updated_at)};
  if (auto written = writeCreatedNote(ctx, file, note); !written) {
    ctx.Report->warn(
        fmt::format("[sync] Warning: failed to write id back to {}: {}", file.Filename, written.error().message));
  }
  ctx.NoteFiles[file.TaskID + "/" + note.ID] = file.Filename;
  ctx.AddedNotes[file.TaskID].emplace_back(created->id, created->content);
  ++result.AddedNoteCount;
  if (!base) return;
  // The task now holds the note as the service returned it beside the
  // version read: its next version is this client's own when it holds that
  // whole.
  const Version at = std::max(VersionOf(created->created_at), VersionOf(created->updated_at));
  SentChange added;
  added.Notes.emplace_back(created->id, created->content);
  TaskData after = Applied(std::move(*base), added);
  after.Version = std::max(after.Version, at);
  if (!proven) {
    // Without a version proven beneath it, the record stays the version
    // this client knew and the creation's entry stays with it: a version
    // that is the record with this note, made inside its request's window,
    // and nothing else, is this client's own. A pass that pushes only pulls
    // nothing, so the version read is the folder's only when the folder
    // already shows the whole of it with the note (see Pull).
    if (ctx.PushOnly) ctx.AddedUnproven[file.TaskID] = std::move(after);
    return;
  }
  ctx.AddedUnproven.erase(file.TaskID);
  ctx.recordTask(after, "");
  std::erase_if(ctx.State.Creating,
                [&](const PendingCreate& c) { return c.Kind == "note" && c.File == file.Filename; });
}

// Creates a service note for every new note file.
void createNewNotes(const api::Client& client, PipelineContext& ctx, PushResult& result) {
  eachWithProgress(ctx, ctx.NewNotes, "Creating new notes...",
                   [&](const NewNoteFile& file) { addNewNote(client, ctx, file, result); });
}

// Push never asks the service to clear a description or tags: a body
// emptied by accident would erase the service's text. Said for each such
// field the service still holds; true when any was said.
bool warnOfKeptFields(const PipelineContext& ctx, const LocalChange& change, const TaskData& service) {
  bool kept = false;
  if (change.Task.Description.empty() && !service.Description.empty()) {
    ctx.Report->warn(fmt::format("Warning: {} has no description; the service keeps its description, which qv never "
                                 "clears",
                                 change.Filename));
    kept = true;
  }
  if (change.Task.Tags.empty() && !service.Tags.empty()) {
    ctx.Report->warn(
        fmt::format("Warning: {} has no tags; the service keeps its tags, which qv never clears", change.Filename));
    kept = true;
  }
  if (text::TrimSpace(change.Task.Deadline).empty() && service.Deadline) {
    ctx.Report->warn(fmt::format("Warning: {} has no deadline; the service keeps its deadline, which qv never clears",
                                 change.Filename));
    kept = true;
  }
  return kept;
}

// Puts a change on record, and the record on disk, before it is sent: when
// its reply is lost, the next pass knows the service's version that holds
// it as this client's own, not as a colleague's edit in conflict with the
// file; and one that holds it with more as someone else's change on top.
util::Status journalUpdate(PipelineContext& ctx, PendingUpdate entry) {
  const std::string taskID = entry.TaskID;
  std::erase_if(ctx.State.Updating, [&](const PendingUpdate& u) { return u.TaskID == taskID; });
  ctx.State.Updating.push_back(std::move(entry));
  util::Status saved = SyncFolder(ctx.Dir);
  if (saved) saved = WriteSyncState(ctx.Dir, ctx.State);
  if (!saved) ctx.State.Updating.pop_back();
  return saved;
}

// The service's version without the notes this pass added to it, each
// matched by its id and its content as the service returned it.
TaskData withoutAddedNotes(const PipelineContext& ctx, TaskData version) {
  auto added = ctx.AddedNotes.find(version.ID);
  if (added == ctx.AddedNotes.end()) return version;
  std::erase_if(version.Notes, [&](const NoteData& note) {
    return std::find(added->second.begin(), added->second.end(), std::pair(note.ID, note.Content)) !=
           added->second.end();
  });
  return version;
}

// What the read made just before a change's first request proves of the
// version the change goes out on.
enum class Proven {
  Base,       // the version this client last knew: the change goes on top
  Decided,    // the service's change the conflict policy kept the file over,
              // unchanged since the query listed it: the change goes over it
  Changed,    // someone else's version, met by no decision of this pass
  Met,        // someone else's version, first seen by this read (no
              // listing reached it): the strategy decides
  Unread,     // the task could not be read
  Deleted,    // the service no longer has the task
};

struct Proof {
  Proven proven = Proven::Unread;
  std::optional<TaskData> version;  // as read
  std::string error;                // why it could not be read
};

// Reads the task of a change right before the change's first request, so no
// request of this pass stands between the read that proves the version and
// the write it guards, however many tasks the pass sends: what is sent is
// recorded on top of the version read, so the record holds the service's
// own content and never the files'. A version this client's own so far by
// the one rule (OwnershipOf: each part the proven value or a value sent,
// the parts sent by an earlier pass whose outcome it did not see among
// them) is recorded and is the base; any other is someone else's.
util::Result<Proof> proveBase(const api::Client& client, PipelineContext& ctx, const LocalChange& change) {
  TaskRead read = readTask(client, change.TaskID);
  if (read.deleted) return Proof{Proven::Deleted, std::nullopt, {}};
  if (!read.task) return Proof{Proven::Unread, std::nullopt, std::move(read.error)};
  TaskData& now = *read.task;
  // Each part holds what this client last knew or a value it sent: the
  // version is its own so far, and the change goes on top of it.
  if (ownershipOf(ctx, now).own()) {
    ctx.recordTask(now, change.Filename);
    return Proof{Proven::Base, std::move(now), {}};
  }
  const TaskData beneath = withoutAddedNotes(ctx, now);
  // Created by this client, its id written back, by a pass that ended
  // before it recorded the task.
  if (TakeOwnCreation(ctx.State, now, ctx.TaskFiles)) return Proof{Proven::Base, std::move(now), {}};
  if (ctx.resolutionOf(change.TaskID) == ConflictResolution::KeepLocal) {
    auto listed = std::find_if(ctx.RemoteChanges.begin(), ctx.RemoteChanges.end(),
                               [&](const TaskData& r) { return r.ID == change.TaskID; });
    if (listed != ctx.RemoteChanges.end() &&
        (TaskDataDigest(*listed) == TaskDataDigest(now) || TaskDataDigest(*listed) == TaskDataDigest(beneath))) {
      return Proof{Proven::Decided, std::move(now), {}};
    }
  }
  // Only a version newer than what the pass's listing covered changed
  // during the pass. A pass that lists nothing meets every other version
  // here, as a listing would have shown it; so does one that could not read
  // a task its listing does not reach, which it holds no proven version of
  // (listed or read beside the listing, it is among the remote changes).
  auto record = ctx.State.Tasks.find(change.TaskID);
  const bool unproven = record == ctx.State.Tasks.end() || record->second.Digest.empty();
  const bool listed = std::any_of(ctx.RemoteChanges.begin(), ctx.RemoteChanges.end(),
                                  [&](const TaskData& r) { return r.ID == change.TaskID; });
  if (ctx.PushOnly || (ctx.Metadata.LastSyncTime && unproven && !listed)) {
    return Proof{Proven::Met, std::move(now), {}};
  }
  return Proof{Proven::Changed, std::move(now), {}};
}

// Each file of the change as the scan read it, with or without its notes'.
std::vector<std::pair<std::string, std::string>> filesAsRead(const PipelineContext& ctx, const LocalChange& change,
                                                             bool notes) {
  std::vector<std::pair<std::string, std::string>> files;
  auto add = [&](const std::string& name) {
    if (auto read = ctx.Reads.find(name); read != ctx.Reads.end()) files.emplace_back(name, read->second.Digest);
  };
  if (!change.Task.Title.empty()) add(change.Filename);
  if (notes) {
    for (const auto& note : change.Notes) add(note.Filename);
  }
  return files;
}

// A task is made without a deadline (the service takes none at creation):
// one typed into a new file goes in an update of its own right after, put
// on record first like every update, on top of the version the creation
// returned; the version that update returns is the one the file is bound
// to. Without that reply the file keeps its line and the next pass sends it
// as an edit; a reply lost after the service took it is known by its parts.
TaskData withTypedDeadline(const api::Client& client, PipelineContext& ctx, const NewTaskFile& file, TaskData made) {
  auto deadline = DeadlineToSend(file.Task.Deadline);
  if (!deadline) return made;
  api::UpdateTaskRequest update;
  update.deadline = *deadline;
  SentChange sent;
  sent.Deadline = api::Time::Parse(*deadline).value_or(api::Time());
  const LocalChange change{made.ID, file.Filename, file.Task, {}, file.Mtime};
  auto failed = [&](const util::Error& error) {
    ctx.Report->warn(
        fmt::format("[sync] Warning: failed to send the deadline of {}: {}", file.Filename, error.message));
    ctx.Retry.insert(file.Filename);
    return made;
  };
  if (auto journalled = journalUpdate(ctx, JournalEntryOf(made.ID, sent, made, filesAsRead(ctx, change, false)));
      !journalled) {
    return failed(journalled.error());
  }
  auto updated = client.UpdateTask(made.ID, update);
  if (!updated) {
    if (certainlyRefused(updated.error())) forgetUpdate(ctx, made.ID);
    return failed(updated.error());
  }
  forgetUpdate(ctx, made.ID);
  return apiTaskToTaskData(*updated);
}

// Puts the file's deadline into the change when it says another than the
// version read just before the change (`read`). Only then: a pulled file
// shows just the day, which sent as that day's midnight would move a
// deadline set to an hour of it.
void addChangedDeadline(const LocalChange& change, const TaskData& read, api::UpdateTaskRequest& update,
                        SentChange& sent) {
  const std::string& written = change.Task.Deadline;
  if (text::TrimSpace(written).empty() || DeadlineHeld(written, read.Deadline)) return;
  update.deadline = DeadlineToSend(written);
  sent.Deadline = api::Time::Parse(update.deadline.value_or("")).value_or(api::Time());
}

// The version the reply to a task's update shows as this client's own: the
// version the change went out on with the fields sent as the reply holds
// them. A reply is this client's own only in the parts it sent; one that
// shows another part changed holds someone else's save that landed with the
// update, which the next pass lists and pulls (or meets as a conflict), as
// the pass lists again from that version. Without a proven version beneath
// (a change kept local over a colleague's) the reply is taken whole.
TaskData ownPartsOfReply(PipelineContext& ctx, const std::optional<TaskData>& base, const SentChange& sent,
                         TaskData reply) {
  if (!base) return reply;
  TaskData mine = *base;
  if (sent.Title) mine.Title = reply.Title;
  if (sent.Description) mine.Description = reply.Description;
  if (sent.Status) mine.Status = reply.Status;
  if (sent.Tags) mine.Tags = reply.Tags;
  if (sent.Deadline) mine.Deadline = reply.Deadline;
  mine.Version = reply.Version;
  mine.UpdatedAt = reply.UpdatedAt;
  if (PartsOf(mine) != PartsOf(reply)) listAgainFrom(ctx, reply.Version);
  return mine;
}

// What became of one local change.
enum class Carried {
  No,         // the task update failed, so nothing of it was sent
  Yes,        // sent
  Unchanged,  // the service holds what it held: the change only emptied
              // fields push never clears, or said nothing the service lacks
};

// Whether the file says what the service's version holds but for fields it
// emptied, which push never clears: its fields then have nothing to send,
// and sending them anyway would only trim the service's text to what a file
// can show (a description's trailing line feed).
bool HoldsAllButEmptiedFields(const ParsedTask& local, const TaskData& service) {
  return local.Title == service.Title &&
         normalizeStatusForAPI(local.Status) == normalizeStatusForAPI(service.Status) &&
         (local.Description.empty() || text::TrimSpace(local.Description) == text::TrimSpace(service.Description)) &&
         (local.Tags.empty() || local.Tags == service.Tags) && DeadlineHeld(local.Deadline, service.Deadline);
}

// The files of a change the user edited, as one text.
std::string filesOf(const LocalChange& change) {
  std::string files;
  for (const auto& file : ChangedFiles(change)) files += (files.empty() ? "" : ", ") + file;
  return files;
}

// What names a change in a push error: its title, or, when only notes
// changed, their files.
std::string titleOf(const LocalChange& change) {
  return change.Task.Title.empty() ? filesOf(change) : change.Task.Title;
}

// A change whose task someone else changed since this pass decided on it:
// nothing of it is written over that version. It waits, said for each file,
// and counts as failed, so a pass that left it unsent does not read as
// plain success. Its files stay changed and pull leaves them alone; the
// last sync time stays before that version, so the next pass lists it and
// decides the two sides as any task changed on both (a conflict).
Carried waitForDecision(PipelineContext& ctx, const LocalChange& change, const TaskData& theirs, PushResult& result) {
  for (const auto& file : ChangedFiles(change)) {
    ctx.Report->warn(fmt::format("Warning: {}: its task {} changed on the service during this pass; nothing of it "
                                 "was sent, and the next pass meets the two versions as a conflict",
                                 file, change.TaskID));
  }
  result.PushErrors.push_back({change.TaskID, titleOf(change), "changed on the service during this pass; not sent"});
  markUnpushed(ctx, change);
  listAgainFrom(ctx, theirs.Version);
  return Carried::No;
}

// A version of someone else's that no listing of this pass showed, read
// right before the change (a pass that pushes only lists nothing, and a
// task without a proven record may not be read beside the listing): met as
// a listing would have shown it, a conflict the pass's strategy decides, said
// for each file. True when the change goes out over it, kept local;
// otherwise nothing of it is sent, and with no strategy that counts as
// failed.
bool decideAtTheRead(PipelineContext& ctx, const LocalChange& change, PushResult& result) {
  const std::optional<ConflictResolution> resolution = ResolutionFor(ctx.Strategy);
  if (!resolution) {
    for (const auto& file : ChangedFiles(change)) {
      ctx.Report->warn(fmt::format("Warning: {} changed both here and on the service; nothing of it was sent: use "
                                   "--keep-local or --keep-remote to resolve",
                                   file));
    }
    result.PushErrors.push_back({change.TaskID, titleOf(change), "changed both here and on the service; not sent"});
    markUnpushed(ctx, change);
    return false;
  }
  for (const auto& file : ChangedFiles(change)) {
    ctx.Report->warn(
        fmt::format("Warning: {} changed both here and on the service; {}", file, ResolutionWords(*resolution)));
  }
  ctx.Resolutions[change.TaskID] = *resolution;
  if (*resolution == ConflictResolution::KeepLocal) return true;
  markUnpushed(ctx, change);
  return false;
}

Carried sendChange(const api::Client& client, PipelineContext& ctx, const LocalChange& change, PushResult& result);

// The notes a change edits that the version read no longer holds were
// deleted on the service: a conflict of their own, decided by the task's
// resolution, else by the pass's strategy. Kept local, each is added again
// from its file, which takes the new note's id; kept remote, its file goes;
// with no strategy nothing of the change is sent, which counts as failed.
// The rest of the change then goes as any change, over the task read again.
// Absent when the change edits no deleted note.
std::optional<Carried> meetDeletedNotes(const api::Client& client, PipelineContext& ctx, const LocalChange& change,
                                        const TaskData& read, PushResult& result) {
  LocalChange rest = change;
  std::vector<ParsedNote> deleted;
  std::erase_if(rest.Notes, [&](const ParsedNote& note) {
    const bool held =
        std::any_of(read.Notes.begin(), read.Notes.end(), [&](const NoteData& n) { return n.ID == note.ID; });
    if (!held) deleted.push_back(note);
    return !held;
  });
  if (deleted.empty()) return std::nullopt;
  std::optional<ConflictResolution> resolution = ctx.resolutionOf(change.TaskID);
  if (!resolution) resolution = ResolutionFor(ctx.Strategy);
  if (!resolution) {
    for (const auto& note : deleted) {
      ctx.Report->warn(fmt::format("Warning: {}: its note was deleted on the service and edited here; nothing of its "
                                   "task's change was sent: use --keep-local to add the note again or --keep-remote "
                                   "to remove the file",
                                   note.Filename));
    }
    result.PushErrors.push_back(
        {change.TaskID, titleOf(change), "a note it edits was deleted on the service; not sent"});
    markUnpushed(ctx, change);
    return Carried::No;
  }
  for (const auto& note : deleted) {
    switch (*resolution) {
      case ConflictResolution::KeepLocal:
        ctx.Report->warn(fmt::format("Warning: {}: its note was deleted on the service; keeping the local version, "
                                     "added again as a new note",
                                     note.Filename));
        ctx.NoteFiles.erase(change.TaskID + "/" + note.ID);
        addNewNote(client, ctx, {note.Filename, change.TaskID, note.Filename, note.Content, note.Mtime}, result);
        break;
      case ConflictResolution::KeepRemote: RemoveNoteFile(ctx, change.TaskID, note); break;
      case ConflictResolution::SkipBoth:
        ctx.Unpushed.insert(change.TaskID);
        ctx.Retry.insert(note.Filename);
        break;
    }
  }
  return sendChange(client, ctx, rest, result);
}

// Sends one changed task and its changed notes. A task without a title or a
// status sends only its notes.
Carried sendChange(const api::Client& client, PipelineContext& ctx, const LocalChange& change, PushResult& result) {
  const ParsedTask& task = change.Task;
  // What the files held when their task was found deleted is not sent
  // again; a new edit is, in case the task exists again.
  if (stillGone(ctx, change)) {
    ctx.Unpushed.insert(change.TaskID);
    markUnpushed(ctx, change);
    return Carried::No;
  }
  // Deleted on the service: said once for this content of the files, which
  // stay as they are; the next edit is tried again.
  auto deleted = [&] {
    foundDeleted(ctx, change);
    markUnpushed(ctx, change);
    return Carried::No;
  };
  std::optional<api::UpdateTaskRequest> update;
  SentChange sent;
  if (!task.Title.empty() && !task.Status.empty()) {
    update.emplace();
    update->title = task.Title;
    update->status = normalizeStatusForAPI(task.Status);
    if (!task.Description.empty()) update->description = ConvertURLsToApp(task.Description);
    update->tags = task.Tags;
    sent.Title = *update->title;
    sent.Status = *update->status;
    sent.Description = update->description;
    if (!update->tags.empty()) sent.Tags = update->tags;
  }
  for (const auto& note : change.Notes) sent.Notes.emplace_back(note.ID, ConvertURLsToApp(note.Content));
  auto proof = proveBase(client, ctx, change);
  if (proof && proof->proven == Proven::Deleted) return deleted();
  if (proof && proof->proven == Proven::Unread) {
    // Without the service's version nothing proves what the change would go
    // out on top of: nothing of it is sent, the next pass reads again, and
    // this pass counts it as failed, since it left the change unsent.
    ctx.Report->warn(fmt::format("Warning: {}: its task {} could not be read from the service ({}); nothing of it "
                                 "was sent, and the next pass tries again",
                                 filesOf(change), change.TaskID, proof->error));
    result.PushErrors.push_back({change.TaskID, titleOf(change), proof->error});
    markUnpushed(ctx, change);
    return Carried::No;
  }
  if (proof && (proof->proven == Proven::Changed || proof->proven == Proven::Met)) {
    // The files may say just what the service now holds: both sides agree.
    if (SameAsRemote(change, *proof->version)) {
      if (!task.Title.empty()) ctx.markSynced(change.Filename);
      for (const auto& note : change.Notes) ctx.markSynced(note.Filename);
      // A pass that pulls nothing leaves the folder without the parts of
      // that version no file of the change says: the record stays the
      // version proven, so the next pass pulls them, or meets them as a
      // conflict where the user changed them.
      if (!ctx.PushOnly) ctx.recordTask(*proof->version, change.Filename);
      return Carried::Unchanged;
    }
    if (proof->proven == Proven::Changed) return waitForDecision(ctx, change, *proof->version, result);
    // Decided once for the task in this pass, the change goes out over it.
    if (ctx.resolutionOf(change.TaskID) != ConflictResolution::KeepLocal && !decideAtTheRead(ctx, change, result)) {
      return Carried::No;
    }
  }
  if (proof && proof->version) {
    if (auto met = meetDeletedNotes(client, ctx, change, *proof->version, result)) return *met;
  }
  // The version the change goes out on: the one this client knew, or none
  // proven when the conflict policy decided over someone else's.
  std::optional<TaskData> base;
  // Read after this pass added its notes, it holds them beneath the change:
  // a version with them and some of the change's parts, and nothing else,
  // is this client's own so far.
  if (proof && proof->proven == Proven::Base) base = proof->version;
  // Whether the file's fields say nothing the version known lacks.
  const bool fieldsHeld = update && base && HoldsAllButEmptiedFields(task, *base);
  if (fieldsHeld) {
    update.reset();
    sent = SentChange{{}, {}, {}, {}, {}, std::move(sent.Notes)};
    ctx.markSynced(change.Filename);
    warnOfKeptFields(ctx, change, *base);
    if (change.Notes.empty()) {
      ctx.recordTask(*base, change.Filename);
      return Carried::Unchanged;
    }
  }
  util::Status journalled = proof ? util::Status{} : util::Status(std::unexpected(proof.error()));
  if (journalled && update) addChangedDeadline(change, *proof->version, *update, sent);
  // What an earlier pass sent whose outcome was not seen stays this
  // client's own beside what goes now.
  std::optional<PendingUpdate> earlier;
  if (const PendingUpdate* open = pendingUpdateOf(ctx, change.TaskID)) earlier = *open;
  if (journalled && (update || !change.Notes.empty())) {
    journalled = journalUpdate(
        ctx, JournalEntryOf(change.TaskID, sent, base, filesAsRead(ctx, change, true), earlier ? &*earlier : nullptr));
  }
  if (!journalled) {
    result.PushErrors.push_back({change.TaskID, task.Title, journalled.error().message});
    markUnpushed(ctx, change);
    return Carried::No;
  }
  // Unsent, the notes were not applied: the service's version is held only
  // to the task's update.
  auto withoutNotes = [&] {
    SentChange fields = sent;
    fields.Notes.clear();
    if (PendingUpdate* entry = pendingUpdateOf(ctx, change.TaskID)) {
      *entry = JournalEntryOf(change.TaskID, fields, base, filesAsRead(ctx, change, false), earlier ? &*earlier : nullptr);
    }
  };
  // What the service holds once it took the change: the task's reply with
  // the notes sent, or, when only notes go out, the version this client
  // knew with them.
  std::optional<TaskData> after = update ? std::nullopt : base;
  // Whether a reply was lost whose request may have been carried out.
  bool lost = false;
  // Whether the file emptied a field the service keeps.
  bool kept = false;
  if (update) {
    auto updated = client.UpdateTask(change.TaskID, *update);
    if (!updated && updated.error().httpStatus == 404) return deleted();
    std::optional<TaskData> held;
    if (!updated && !certainlyRefused(updated.error())) {
      // The reply was lost: the service says at once whether it took the
      // change, so its notes still go out and its version can be the base.
      // Its version goes on only when it holds the fields sent: else the
      // update did not land, and nothing more of the change goes out.
      held = readBack(client, change.TaskID);
      if (held) {
        const Ownership own = ownershipOf(ctx, *held);
        const bool fieldsHeld = std::none_of(own.ToSend.begin(), own.ToSend.end(), [](const std::string& part) {
          return !part.starts_with(kNotePart);
        });
        if (!own.own() || !fieldsHeld) held.reset();
      }
    }
    if (!updated && !held) {
      result.PushErrors.push_back({change.TaskID, task.Title, updated.error().message});
      if (certainlyRefused(updated.error())) {
        forgetUpdate(ctx, change.TaskID);
      } else {
        withoutNotes();
      }
      markUnpushed(ctx, change);
      return Carried::No;
    }
    lost = !updated;
    ctx.State.Gone.erase(change.TaskID);
    after = updated ? ownPartsOfReply(ctx, base, sent, apiTaskToTaskData(*updated)) : std::move(*held);
    ctx.markSynced(change.Filename);
    kept = warnOfKeptFields(ctx, change, *after);
  }
  Version latest = after ? after->Version : 0;
  // Whether the reply shows every note sent. A note refused keeps what the
  // service held of it.
  bool notesKnown = true;
  // Note updates whose replies were lost, with what was said of them.
  std::vector<std::pair<const ParsedNote*, std::string>> lostNotes;
  // Each note the service took, as it took it.
  std::vector<std::pair<std::string, std::string>> taken;
  for (const auto& note : change.Notes) {
    auto updated = client.UpdateNote(change.TaskID, note.ID, ConvertURLsToApp(note.Content));
    if (updated) {
      ctx.markSynced(note.Filename);
      latest = std::max(latest, VersionOf(updated->updated_at));
      taken.emplace_back(note.ID, updated->content);
      if (after) {
        auto it = std::find_if(after->Notes.begin(), after->Notes.end(), [&](const NoteData& n) { return n.ID == note.ID; });
        if (it != after->Notes.end()) it->Content = updated->content;
        else notesKnown = false;
      }
      continue;
    }
    if (!certainlyRefused(updated.error())) {
      lostNotes.emplace_back(&note, updated.error().message);
      continue;
    }
    ctx.Report->warn(fmt::format("[sync] Warning: failed to update note {}: {}", note.ID, updated.error().message));
    result.PushErrors.push_back({change.TaskID, note.Filename, updated.error().message});
    ctx.Unpushed.insert(change.TaskID);
    ctx.Retry.insert(note.Filename);
  }
  if (lost || !lostNotes.empty()) {
    // Read back, a version this client's own so far is the base, and an
    // edit made on top of it later is pulled.
    auto held = readBack(client, change.TaskID);
    if (held && ownershipOf(ctx, *held).own()) {
      // Its own so far, the service lacks the notes whose requests did not
      // reach it: each counts as failed, and its file is sent again by the
      // next pass.
      for (const auto& [note, message] : lostNotes) {
        auto now = std::find_if(held->Notes.begin(), held->Notes.end(),
                                [&](const NoteData& n) { return n.ID == note->ID; });
        if (now != held->Notes.end() && now->Content == ConvertURLsToApp(note->Content)) {
          ctx.markSynced(note->Filename);
          continue;
        }
        ctx.Report->warn(fmt::format("[sync] Warning: failed to update note {}: {}", note->ID, message));
        result.PushErrors.push_back({change.TaskID, note->Filename, message});
        ctx.Unpushed.insert(change.TaskID);
        ctx.Retry.insert(note->Filename);
      }
      ctx.recordTask(*held, change.Filename);
      return Carried::Yes;
    }
    for (const auto& [note, message] : lostNotes) {
      ctx.Report->warn(fmt::format("[sync] Warning: failed to update note {}: {}", note->ID, message));
      ctx.Retry.insert(note->Filename);
    }
    // What the service holds is left to the next pass, which pulls someone
    // else's change on top of this one, or meets it as a conflict.
    markUnpushed(ctx, change);
    return Carried::Yes;
  }
  if (!after && ctx.resolutionOf(change.TaskID) == ConflictResolution::KeepLocal) {
    // Kept local, notes alone went out over a colleague's version: read
    // once more, the service's version is that one with them when it holds
    // each as the service took it, and pull writes the colleague's side.
    auto now = readBack(client, change.TaskID);
    if (now && std::all_of(taken.begin(), taken.end(), [&](const auto& note) {
          return std::any_of(now->Notes.begin(), now->Notes.end(),
                             [&](const NoteData& n) { return n.ID == note.first && n.Content == note.second; });
        })) {
      after = std::move(now);
    }
  }
  forgetUpdate(ctx, change.TaskID);
  std::optional<TaskRecord> before;
  if (auto record = ctx.State.Tasks.find(change.TaskID); record != ctx.State.Tasks.end()) before = record->second;
  // What the service now holds is this client's own when it is known whole:
  // the reply (or the version known) with each note sent.
  if (after && notesKnown) {
    after->Version = std::max(after->Version, latest);
    ctx.recordTask(*after, change.Filename);
    if (ctx.resolutionOf(change.TaskID) == ConflictResolution::KeepLocal) ctx.KeptLocal[change.TaskID] = *after;
  } else {
    recordUnknown(ctx, change.TaskID, latest);
  }
  if (kept && after && notesKnown && before && HoldsRecorded(*before, *after)) return Carried::Unchanged;
  // Nothing counts as pushed that the service did not take.
  if (!update && taken.empty()) return change.Notes.empty() ? Carried::Unchanged : Carried::No;
  return Carried::Yes;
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
    if (sendChange(client, ctx, *change, result) != Carried::Yes) return;
    ++result.PushedCount;
    result.PushedTasks.push_back({change->TaskID, change->Task.Title});
  });
}

// What was not sent gets a record no file matches and no content equals,
// so the next pass reads it and takes it up as a change, whatever its time.
void markForRetry(PipelineContext& ctx) {
  for (const auto& name : ctx.Retry) ctx.State.Files[name] = FileRecord{};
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
