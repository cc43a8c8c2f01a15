// qv local-sync: prepares the folder, picks the conflict strategy and runs
// one sync pass, or one now and one per interval until interrupted.
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>

#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "text/strings.h"
#include "text/terminal_safe.h"
#include "sync/fs.h"
#include "sync/pipeline.h"
#include "term/signals.h"
#include "util/short_forms.h"

namespace cmd {
namespace {

constexpr std::string_view kSyncChannel = "cli:local-sync";

struct SyncFlags {
  bool full = false;
  bool pushOnly = false;
  qvsync::ConflictStrategy strategy = qvsync::ConflictStrategy::Stop;
};

// Writes go to the command's streams; text that names files or carries the
// service's words is made safe for the terminal it lands on.
struct Printer {
  std::ostream& out;
  std::ostream& err;
  bool outTerminal = false;
  bool errTerminal = false;

  void line(std::string_view text) const { out << text::DisplayText(text, outTerminal) << "\n"; }
  void errLine(std::string_view text) const { err << text::DisplayText(text, errTerminal) << "\n"; }
};

// The one-shot progress line: on a terminal each report overwrites the
// last, cleared first so no tail of a longer one stays, and the line is
// cleared at the end; elsewhere (a pipe, a file) it would only be text
// joined by carriage returns, so nothing of it is written.
struct ProgressLine {
  std::ostream& out;
  bool terminal = false;
  bool shown = false;

  qvsync::ProgressFn fn() {
    return [this](std::string_view stage, int current, int total, std::string_view message) {
      if (!terminal) return;
      if (!message.empty()) {
        out << fmt::format("\r\x1b[K  [{}] {}", stage, message) << std::flush;
      } else if (total > 0) {
        out << fmt::format("\r\x1b[K  [{}] {}/{}", stage, current, total) << std::flush;
      } else {
        return;
      }
      shown = true;
    };
  }
  // Takes the line off the screen; what follows starts at its beginning.
  void clear() {
    if (shown) out << "\r\x1b[K" << std::flush;
    shown = false;
  }
};

// A warning or notice takes the progress line off the screen first, so it
// starts a line of its own; the next report draws the line again.
qvsync::Reporter reporter(const Printer& p, qvsync::ProgressFn progress, ProgressLine* progressLine) {
  return {std::move(progress),
          [&p, progressLine](const std::string& line) {
            if (progressLine) progressLine->clear();
            p.errLine(line);
          },
          [&p, progressLine](const std::string& line) {
            if (progressLine) progressLine->clear();
            p.line(line);
          }};
}

qvsync::ProgressFn watchProgress(std::ostream& out) {
  return [&out](std::string_view stage, int, int, std::string_view message) {
    if (!message.empty()) out << fmt::format("  [{}] {}\n", stage, message) << std::flush;
  };
}

void printSyncSummary(const Printer& p, const qvsync::SyncResult& result) {
  std::vector<std::string> items;
  if (result.CreatedCount > 0) items.push_back(fmt::format("{} created", result.CreatedCount));
  if (result.AdoptedCount > 0) items.push_back(fmt::format("{} adopted", result.AdoptedCount));
  if (result.AddedNoteCount > 0) {
    items.push_back(fmt::format("{} {} added", result.AddedNoteCount, result.AddedNoteCount == 1 ? "note" : "notes"));
  }
  if (result.PushedCount > 0) items.push_back(fmt::format("{} pushed", result.PushedCount));
  if (result.PulledCount > 0) items.push_back(fmt::format("{} pulled", result.PulledCount));
  if (result.Stats && result.Stats->Downloaded > 0) items.push_back(fmt::format("{} resources", result.Stats->Downloaded));
  // What failed is counted too, and the files refused (their warnings said
  // why): a pass that did not carry everything does not call itself
  // complete.
  const std::size_t failed = result.PushErrors.size() + result.PullErrors.size();
  if (failed > 0) items.push_back(fmt::format("{} failed", failed));
  const std::size_t refused = result.RefusedFiles.size();
  if (refused > 0) items.push_back(fmt::format("{} {} refused", refused, refused == 1 ? "file" : "files"));
  if (failed > 0 || refused > 0) {
    p.out << "Sync incomplete: " << text::Join(items, ", ") << "\n";
  } else {
    p.out << (items.empty() ? std::string("Sync complete: nothing to sync.") : "Sync complete: " + text::Join(items, ", "))
          << "\n";
  }
  for (const auto& e : result.PushErrors) p.errLine(fmt::format("  push error: {} \u2014 {}", e.TaskTitle, e.Error));
  for (const auto& e : result.PullErrors) p.errLine(fmt::format("  pull error: {} \u2014 {}", e.TaskTitle, e.Error));
}

// `oneShot`: a pass run on its own, whose failed pushes and pulls end the
// command with status 1 so a script learns of them; a watch loop goes on.
util::Status doSyncOnce(const config::Selection& selection, const Printer& p, const std::string& folder,
                        const SyncFlags& flags, const qvsync::ProgressFn& progress,
                        const qvsync::CancelledFn& cancelled, bool oneShot, ProgressLine* line = nullptr) {
  auto client = clientFor(selection);
  if (!client) return std::unexpected(client.error());
  const api::Client syncClient = client->WithAuditChannel(std::string(kSyncChannel));
  const qvsync::Reporter report = reporter(p, progress, line);
  auto result = qvsync::RunSync(syncClient, {folder, flags.full, flags.pushOnly, flags.strategy}, report, cancelled);
  if (line) line->clear();
  // A pass the user stopped between its phases did what it could: the
  // interrupt is theirs, not an error of the pass.
  if (!result && result.error().message == qvsync::kCanceled && cancelled()) return {};
  if (!result) return util::wrap("sync failed", result.error());
  // An empty line before the summary, as everywhere but on a terminal,
  // where the progress line was taken off the screen instead.
  if (!line || !line->terminal) p.out << "\n";
  if (result->Success) {
    printSyncSummary(p, *result);
    const std::size_t failed = result->PushErrors.size() + result->PullErrors.size();
    // A refused file holds an edit that was not sent and its task's changes
    // on the service back until the user mends it: a script learns of it as
    // of a failed push.
    const std::size_t refused = result->RefusedFiles.size();
    if (!oneShot || (failed == 0 && refused == 0)) return {};
    std::vector<std::string> what;
    if (failed > 0) {
      what.push_back(failed == 1 ? std::string("1 push or pull failed")
                                 : fmt::format("{} pushes or pulls failed", failed));
    }
    if (refused > 0) {
      what.push_back(refused == 1 ? std::string("1 file was refused") : fmt::format("{} files were refused", refused));
    }
    util::Error error{text::Join(what, " and ")};
    p.errLine("Error: " + error.message);
    error.reported = true;
    return std::unexpected(std::move(error));
  }
  if (result->ConflictCount > 0) {
    p.out << fmt::format("\n{} conflicts detected:\n", result->ConflictCount);
    // The files to look at before choosing a side.
    for (const auto& file : result->ConflictFiles) p.line("  " + file);
    p.out << "  Use --keep-local or --keep-remote to auto-resolve.\n";
  }
  if (!result->Error.empty()) return util::fail(result->Error);
  return {};
}

util::Status ensureProjectForSyncDir(const config::Selection& selection, const Printer& p,
                                     const std::string& folder) {
  auto client = clientFor(selection);
  if (!client) return std::unexpected(client.error());
  const std::string name = std::filesystem::path(folder).filename().string();
  auto projects = client->ListProjects();
  if (!projects) return util::wrap("failed to list projects", projects.error());
  for (const auto& project : *projects) {
    if (project.name == name) {
      p.line(fmt::format("Project already exists: {} ({})", project.name, util::shortID(project.id)));
      return {};
    }
  }
  api::CreateProjectRequest request{name, fmt::format("Local-sync project for {}", folder), folder, ""};
  auto created = client->CreateProject(request);
  if (!created) return util::wrap("failed to create project", created.error());
  p.line(fmt::format("Project created: {} ({})", created->name, util::shortID(created->id)));
  return {};
}

std::string timeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

std::string_view signalName(int signal) {
  switch (signal) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    case SIGHUP: return "hangup";
    case SIGQUIT: return "quit";
    default: return "signal";
  }
}

// A pass now and one per tick until SIGINT or SIGTERM. A first signal does
// not cut a pass short: the pass stops at its next phase boundary, and the
// wait between passes ends at once. A second one, for a pass that waits on
// a slow service, ends the process at once: each step of a pass is recorded
// before it is taken, so the next pass finds where this one stopped.
// SIGQUIT keeps its usual meaning.
util::Status runLocalSyncWatch(const config::Selection& selection, const Printer& p, const std::string& folder,
                               const SyncFlags& flags, std::chrono::nanoseconds interval) {
  p.out << "qv local-sync (watch mode)\n";
  p.line(fmt::format("  folder:    {}", folder));
  p.out << fmt::format("  interval:  {}\n", util::formatDuration(interval));
  p.out << (flags.strategy == qvsync::ConflictStrategy::KeepRemote ? "  conflicts: keep-remote\n" : "  conflicts: keep-local\n");
  p.out << "\n" << std::flush;

  term::StopOnSignal stop(term::StopOnSignal::Typed::Stop, term::StopOnSignal::Urgent::EndAtOnce);
  bool announced = false;
  auto stopped = [&] {
    if (stop.signal() == 0) return false;
    if (!announced) {
      p.out << fmt::format("\nReceived {}, shutting down...\n", signalName(stop.signal())) << std::flush;
      announced = true;
    }
    return true;
  };
  auto pass = [&](std::string_view heading) {
    p.out << fmt::format("[{}] {}\n", timeOfDay(), heading) << std::flush;
    if (auto done = doSyncOnce(selection, p, folder, flags, watchProgress(p.out), stopped, false); !done) {
      p.errLine(fmt::format("[{}] Sync error: {}", timeOfDay(), done.error().message));
    }
    p.out << std::flush;
  };

  pass("Running initial sync...");
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(interval);
  auto next = Clock::now() + period;
  while (true) {
    while (!stopped()) {
      auto now = Clock::now();
      if (now >= next) break;
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      struct pollfd wake {stop.fd(), POLLIN, 0};
      ::poll(&wake, stop.fd() >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(wait, 1000)));
    }
    if (stopped()) break;
    pass("Syncing...");
    // Ticks that fell due during a long pass are not queued beyond one: the
    // next pass starts at once and later ones keep the ticker's rhythm.
    auto now = Clock::now();
    next = next + period <= now ? now : next + period;
  }
  p.out << "Watch stopped.\n";
  return {};
}

// The folder as an absolute, clean path without a trailing slash.
util::Result<std::string> absoluteFolder(const std::string& arg) {
  std::error_code ec;
  auto path = std::filesystem::absolute(arg, ec);
  if (ec) return util::fail(fmt::format("invalid path: {}", ec.message()));
  std::string clean = path.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

util::Status runLocalSync(cli::Command& command, const cli::Args& args) {
  const term::Output out = outputOf(command);
  const term::Output err = errorOutputOf(command);
  const Printer p{out.stream, err.stream, out.terminal, err.terminal};
  auto folder = absoluteFolder(args.at(0));
  if (!folder) return std::unexpected(folder.error());

  struct stat st {};
  if (::stat(folder->c_str(), &st) != 0) {
    if (errno != ENOENT) return util::fail(fmt::format("stat {}: {}", *folder, std::strerror(errno)));
    if (!command.getBool("create-dir")) {
      return util::fail(fmt::format("directory does not exist: {} (use --create-dir to create it)", *folder));
    }
    if (auto made = qvsync::MakeDirs(*folder, 0755); !made) return util::wrap("failed to create directory", made.error());
    p.line(fmt::format("Created sync directory: {}", *folder));
  } else if (!S_ISDIR(st.st_mode)) {
    return util::fail(fmt::format("not a directory: {}", *folder));
  }

  if (command.getBool("create-project")) {
    if (auto ensured = ensureProjectForSyncDir(selectionOf(command), p, *folder); !ensured) return ensured;
  }

  SyncFlags flags;
  flags.full = command.getBool("full");
  flags.pushOnly = command.getBool("push");
  const bool keepLocal = command.getBool("keep-local");
  const bool keepRemote = command.getBool("keep-remote");
  const bool watch = command.getBool("watch");
  if (flags.full && flags.pushOnly) return util::fail("--full and --push are mutually exclusive");
  if (keepLocal && keepRemote) return util::fail("--keep-local and --keep-remote are mutually exclusive");
  const auto interval = command.getDuration("interval");
  if (watch && interval.count() <= 0) {
    return util::fail(fmt::format("--interval must be positive, got {}", util::formatDuration(interval)));
  }
  flags.strategy = keepLocal    ? qvsync::ConflictStrategy::KeepLocal
                   : keepRemote ? qvsync::ConflictStrategy::KeepRemote
                   : watch      ? qvsync::ConflictStrategy::KeepLocal
                                : qvsync::ConflictStrategy::Stop;

  // One process per folder: two passes at once would each push the other's
  // new files and race on the sync state.
  auto lock = qvsync::FolderLock::Acquire(*folder);
  if (!lock) return std::unexpected(lock.error());

  if (watch) return runLocalSyncWatch(selectionOf(command), p, *folder, flags, interval);
  ProgressLine line{p.out, p.outTerminal};
  return doSyncOnce(selectionOf(command), p, *folder, flags, line.fn(), [] { return false; }, true, &line);
}

}  // namespace

std::unique_ptr<cli::Command> newLocalSyncCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "local-sync <folder>";
  command->args = cli::ExactArgs(1);
  command->shortText = "Sync local markdown files with Quorvane tasks";
  command->longText = R"(Bidirectional sync between a folder of .md files and Quorvane tasks.

The <folder> argument is the path to the sync directory. Each .md file in it
represents a task or a note, identified by fields of its YAML frontmatter.
Files without an 'id' field are created as new tasks on sync; files with an
'id' are updated.

Sync Pipeline:
  scan → analyze → push local changes → pull remote changes → download resources → finalize

The sync uses mtime-based incremental detection: only files modified since
the last sync are processed. A .qv-sync-meta.json file in the sync folder
tracks the sync state, and QVSYNC.md is auto-generated there as a guide.

Modes:
  One-shot (default)  Sync once and exit. Conflicts are printed and the
                      command exits unless --keep-local or --keep-remote
                      is set.
  Watch (--watch)     Poll at a regular interval (default 30s, configurable
                      with --interval). Conflicts are auto-resolved as
                      keep-local. Stop with Ctrl+C (SIGINT/SIGTERM) for a
                      graceful shutdown. Run in the background with:
                        nohup qv local-sync --watch ~/sync &
  Full (--full)       Pull all tasks from the server and skip push. Useful
                      for initial setup or recovery.
  Push (--push)       Push local changes only (skip pull). Useful for
                      one-way export.

Conflict Resolution:
  A conflict is a task modified both locally and on the server since the
  last sync.
  --keep-local    Always keep the local version
  --keep-remote   Always keep the remote version
  Without either flag, one-shot mode prints the conflicts and exits; watch
  mode defaults to --keep-local.

File Format:
  Task files have YAML frontmatter with id, title, status, tags, deadline.
  Note files have task_id in their frontmatter to link to their parent task.
  Resources are stored in a resources/ subdirectory.
  See QVSYNC.md (auto-generated in the sync folder) for full format details.

Examples:
  # One-shot sync
  qv local-sync ~/notes/qv-sync

  # Run as a sync daemon (polls every 30s)
  qv local-sync --watch ~/notes/qv-sync

  # Daemon with custom poll interval
  qv local-sync --watch --interval 10s ~/notes/qv-sync

  # Run daemon in background
  nohup qv local-sync --watch ~/notes/qv-sync &

  # Full re-sync (pull all tasks from server)
  qv local-sync --full ~/notes/qv-sync

  # Push only (export local changes, don't pull)
  qv local-sync --push ~/notes/qv-sync

  # Auto-resolve conflicts
  qv local-sync --keep-local ~/notes/qv-sync
  qv local-sync --keep-remote ~/notes/qv-sync

  # Auto-create the sync directory if it doesn't exist
  qv local-sync --create-dir ~/notes/qv-sync

  # Auto-create a qv project named after the sync folder
  qv local-sync --create-project ~/notes/qv-sync

  # Quick setup: create dir + project + start watching
  qv local-sync --create-dir --create-project --watch ~/notes/qv-sync)";
  command->addFlagsLater([](cli::Command& command) {
    command.flags().Bool("watch", "", false, "Watch mode: sync continuously on file changes");
    command.flags().Bool("full", "", false, "Force full sync (pull all tasks, skip push)");
    command.flags().Bool("push", "", false, "Push only (skip pull)");
    command.flags().Bool("keep-local", "", false, "Auto-resolve conflicts by keeping local version");
    command.flags().Bool("keep-remote", "", false, "Auto-resolve conflicts by keeping remote version");
    command.flags().Duration("interval", "", std::chrono::seconds(30), "Poll interval for watch mode");
    command.flags().Bool("create-dir", "", false, "Create the sync directory if it does not exist");
    command.flags().Bool("create-project", "", false, "Create a qv project named after the sync folder");
  });
  command->run = runLocalSync;
  return command;
}

}  // namespace cmd
