// qv local-sync under random sequences of what users, colleagues and the
// network do: lines added, rewritten and deleted on both sides, retitles and
// status changes, tasks and notes added and deleted on either side; requests
// that fail before the service acts or lose their reply after it, passes
// killed once or several times in a row; plain, --push, --full, --keep-local
// and --keep-remote passes; on the three kinds of service clock. Every line
// anyone writes is a token of its own, so that after the sequence and a last
// pass each line can be looked for on both sides: lost, doubled, come back
// after its deletion, or in its place.
//
// A failing sequence prints its seed, its stamp mode and its steps; it runs
// again alone with
//   QV_SYNC_SEED=<seed> QV_SYNC_STAMPS=<one|two|second>
//     e2e_tests --gtest_filter='LocalSyncRandomSeed.*'
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "e2e/files.h"
#include "e2e/service_run.h"
#include "e2e/sync_service.h"
#include "support/background_qv.h"
#include "support/eventually.h"
#include "support/reply_dropper.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace local_sync_random_e2e_test {

namespace fs = std::filesystem;
using testing_support::BackgroundQv;
using testing_support::eventually;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RunResult;

using e2e::readFile;
using e2e::writeFile;

// How the service stamps its changes.
enum class Stamps {
  // A note's change and its task's change carry one stamp.
  One,
  // The service reads its clock once for a note and once more for its
  // task, and twice for a new task's two times.
  Two,
  // Every change carries the same whole second, as a service does that keeps
  // its times to the second when every change falls in that one second.
  Second,
};

const char* stampsName(Stamps stamps) {
  switch (stamps) {
    case Stamps::One: return "one";
    case Stamps::Two: return "two";
    case Stamps::Second: return "second";
  }
  return "?";
}

std::optional<Stamps> stampsNamed(const std::string& name) {
  for (Stamps s : {Stamps::One, Stamps::Two, Stamps::Second}) {
    if (name == stampsName(s)) return s;
  }
  return std::nullopt;
}

// splitmix64: the same numbers from a seed on every machine and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }

 private:
  std::uint64_t state_;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// A task's title is "Task t<N>", and "Task t<N> r<M>" once retitled: its
// first two words name the task whatever its title became.
std::string keyOf(const std::string& title) {
  const auto first = title.find(' ');
  if (first == std::string::npos) return title;
  return title.substr(0, title.find(' ', first + 1));
}

// Where a line belongs: a task (by its key, which no retitle changes) and
// the task's description ("") or one of its notes (by the note's first line,
// its heading, which nobody changes).
struct Place {
  std::string task;
  std::string note;
  auto operator<=>(const Place&) const = default;
};

std::string describe(const Place& place) {
  return place.note.empty() ? "the description of \"" + place.task + "\""
                            : "the note \"" + place.note + "\" of \"" + place.task + "\"";
}

// What one side holds: each place with its lines in order, and each place
// that side holds twice (two tasks of one title, two notes of one heading,
// two files of one task or note).
struct Side {
  std::map<Place, std::vector<std::string>> lines;
  std::vector<std::string> doubled;
  // Per task, its "title" and "status" as this side shows them.
  std::map<std::string, std::map<std::string, std::string>> fields;
};

// A title or a status someone set: the last one no strategy overrode is
// the one both sides show at the end.
struct FieldWrite {
  std::string task;
  std::string field;
  std::string value;
  bool user = false;
  bool overridden = false;
};

// One line someone wrote, and where it must be found.
struct Line {
  std::string text;
  Place place;
  bool user = false;
  // A strategy the user chose keeps the other side's version of its place.
  bool overridden = false;
  // Already reported as lost from both sides.
  bool reportedLost = false;
  // Deleted by one side (`deletedByUser` says which): on neither side at the
  // end, unless a strategy kept the other side's version of its place.
  bool deleted = false;
  bool deletedByUser = false;
  // Its task or note was deleted on the service: the folder may keep it,
  // the service may not hold it again.
  bool orphaned = false;
  // Deleted by a colleague in a way the sync cannot tell from a send of its
  // own that never landed: on both sides or neither at the end.
  bool mayReturn = false;
};

enum class Fault {
  None,
  Dropped,
  GatewayTimeout,
  ServerError,
  Closed,
  Unreachable,
  Killed,
  Terminated,
  ColleagueSaves
};

// A fault aimed at the pass's first note update rather than at a request
// by its number: a note is one part of a change among several, and a fault
// on it alone is what tells a part that failed from one that was sent.
constexpr int kFirstNoteUpdate = -1;

// A note's update is a POST to the note's own path; its creation posts to
// the task's notes.
bool isNoteUpdate(std::string_view method, std::string_view path) {
  const auto notes = path.find("/notes/");
  return method == "POST" && notes != std::string_view::npos && notes + 7 < path.size();
}

// Whether a request a fault met, as "N: METHOD target", asked the service
// to change something: not a read, and not the query for changes.
bool isWrite(const std::string& fired) {
  const auto method = fired.find(": ");
  if (method == std::string::npos) return false;
  const auto target = fired.find(' ', method + 2);
  if (target == std::string::npos) return false;
  const std::string verb = fired.substr(method + 2, target - method - 2);
  const std::string path = fired.substr(target + 1, fired.find('?', target) - target - 1);
  return verb != "GET" && !path.ends_with("/query");
}

const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "no fault";
    case Fault::ServerError: return "500 before the service acted";
    case Fault::Closed: return "connection closed before the service saw the request";
    case Fault::Unreachable: return "connection refused";
    case Fault::Dropped: return "connection dropped after the service acted";
    case Fault::GatewayTimeout: return "504 after the service acted";
    case Fault::Killed: return "SIGKILL while the reply is held";
    case Fault::Terminated: return "SIGTERM while the reply is held";
    case Fault::ColleagueSaves: return "a colleague saves before a read";
  }
  return "?";
}

struct RandomRun {
  Stamps stamps;
  std::uint64_t seed;
};

void PrintTo(const RandomRun& run, std::ostream* os) {
  *os << "seed " << run.seed << " with " << stampsName(run.stamps) << " stamps";
}

class LocalSyncRandomBase : public e2e::ServiceRun {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    tasks.onRequest = [this](const RecordedRequest& r) { onRequest(r); };
    tasks.onReply = [this](const RecordedRequest& r, Reply& reply) { onReply(r, reply); };
    tasks.refuse = [this](const RecordedRequest& r) { return refuse(r); };
  }

  void TearDown() override {
    releaseHeld();
    if (HasFailure()) {
      std::string text = fmt::format("The sequence of seed {} on a service with {} stamps:\n", seed_,
                                     stampsName(stamps_));
      for (const auto& step : log_) text += "  " + step + "\n";
      text += fmt::format("Replay: QV_SYNC_SEED={} QV_SYNC_STAMPS={} e2e_tests --gtest_filter='LocalSyncRandomSeed.*'\n",
                          seed_, stampsName(stamps_));
      std::cout << text;
    }
  }

  ~LocalSyncRandomBase() override { releaseHeld(); }

  fs::path folder() const { return home.path() / "notes"; }

  // The whole sequence of a seed: the first pull, rounds of edits each ended
  // by a pass that may meet a fault, the user mending what the pass refused,
  // a last pass (with a strategy where both sides changed a task), and then
  // the check of every line.
  void runSequence(Stamps stamps, std::uint64_t seed) {
    stamps_ = stamps;
    seed_ = seed;
    // Each stamp mode runs sequences of its own from the same seeds.
    Random random(seed * 3 + static_cast<std::uint64_t>(stamps));
    if (stamps == Stamps::Two) {
      tasks.noteTaskLag = std::chrono::microseconds(7);
      tasks.updateLag = std::chrono::milliseconds(3);
    } else if (stamps == Stamps::Second) {
      tasks.stampEveryChangeInThisSecond();
    }
    for (int t = 1; t <= 3; ++t) {
      const std::string title = fmt::format("Task t{}", t);
      std::string description = token("b") + "\n" + token("b");
      nlohmann::json notes = nlohmann::json::array();
      for (const auto& line : linesOf(description)) remember(line, {title, ""}, false, true);
      if (t != 3) {
        const std::string heading = "# " + token("n");
        const std::string base = token("b");
        notes.push_back({{"id", e2e::SyncService::noteID(900 + t)},
                         {"content", heading + "\n" + base},
                         {"created_at", "2025-01-01T09:30:00Z"},
                         {"updated_at", "2025-01-01T09:30:00Z"}});
        remember(heading, {title, heading}, false, true);
        remember(base, {title, heading}, false, true);
      }
      tasks.add(title, description, notes);
      fields_.push_back({title, "title", title, false});
      fields_.push_back({title, "status", "todo", false});
    }
    RunResult first = sync({});
    step("first pass: " + outcomeOf(first));
    afterPass(first, true);
    ASSERT_EQ(first.exitCode, 0) << testing::PrintToString(first);

    const int rounds = 4 + random.below(4);
    for (int round = 0; round < rounds && !HasFatalFailure(); ++round) {
      const int edits = 1 + random.below(4);
      for (int e = 0; e < edits; ++e) edit(random);
      if (random.chance(15)) later();
      // Interruptions in a row: passes killed one after the other before
      // the round's own pass, which may meet a fault of its own.
      if (random.chance(20)) {
        for (int kills = 1 + random.below(2); kills > 0 && !HasFatalFailure(); --kills) {
          passWith(random, random.chance(70) ? Fault::Killed : Fault::Terminated, 2 + random.below(5), {});
        }
      }
      std::vector<std::string> flags;
      const int mode = random.below(100);
      if (mode < 8) flags = {"--push"};
      else if (mode < 11) flags = {"--push", "--keep-local"};
      else if (mode < 18) flags = {"--full"};
      else if (mode < 25) flags = {"--keep-local"};
      else if (mode < 32) flags = {"--keep-remote"};
      Fault fault = Fault::None;
      switch (random.below(15)) {
        case 0: case 1: fault = Fault::Dropped; break;
        case 2: case 3: fault = Fault::GatewayTimeout; break;
        case 4: case 5: fault = Fault::Killed; break;
        case 6: fault = Fault::Terminated; break;
        case 7: case 8: fault = Fault::ColleagueSaves; break;
        case 9: case 10: fault = Fault::ServerError; break;
        case 11: fault = Fault::Closed; break;
        case 12: fault = Fault::Unreachable; break;
        default: break;
      }
      // A pass that applies a strategy meets no fault: what it kept is then
      // exactly what its warnings name.
      const bool strategy = std::find_if(flags.begin(), flags.end(), [](const std::string& f) {
                              return f.starts_with("--keep-");
                            }) != flags.end();
      if (strategy) fault = Fault::None;
      // The first request is the query for changes; the writes come later.
      int at = random.chance(10) ? 1 : 2 + random.below(4);
      if (fault != Fault::None && fault != Fault::ColleagueSaves && fault != Fault::Unreachable && random.chance(35)) {
        at = kFirstNoteUpdate;
      }
      passWith(random, fault, at, flags);
    }
    if (HasFatalFailure()) return;

    for (auto& [name, bytes] : refused_) mend(name);
    refused_.clear();
    RunResult last = sync({});
    step("last pass: " + outcomeOf(last));
    afterPass(last, true);
    if (stoppedOnConflict(last)) last = resolve(random, last);
    EXPECT_EQ(last.exitCode, 0) << testing::PrintToString(last);
    RunResult after = sync({});
    step("a pass after it: " + outcomeOf(after));
    afterPass(after, true);
    EXPECT_EQ(after.exitCode, 0) << testing::PrintToString(after);
    EXPECT_FALSE(stoppedOnConflict(after)) << "a conflict after the last pass: " << after.out;
    checkEveryLine();
  }

 private:
  // --- the user's and the colleague's edits --------------------------------

  std::string token(const char* kind) { return fmt::format("{}{}", kind, ++tokens_); }

  // A line written by the user or a colleague, or there before the first
  // pass (`base`).
  void remember(const std::string& text, const Place& place, bool user, bool base = false) {
    lines_.push_back({text, place, user});
    if (!base) changed(place, user);
  }

  void changed(const Place& place, bool user) { (user ? userChanged_ : colleagueChanged_)[place.task].insert(place.note); }

  // The standing line of this text in this place.
  Line* lineOf(const Place& place, const std::string& text) {
    for (auto& line : lines_) {
      if (line.place == place && line.text == text && !line.deleted) return &line;
    }
    return nullptr;
  }

  void step(const std::string& what) { log_.push_back(fmt::format("{}. {}", log_.size() + 1, what)); }

  // The line of a place one side may rewrite or delete: not a note's
  // heading, and not a description's last line (a sync never clears a
  // description, so emptying one is not a deletion it carries).
  std::optional<std::string> pickLine(Random& random, const Place& place, const std::vector<std::string>& lines) {
    std::vector<std::string> from;
    for (std::size_t i = place.note.empty() ? 0 : 1; i < lines.size(); ++i) {
      if (lineOf(place, lines[i])) from.push_back(lines[i]);
    }
    if (from.empty() || (place.note.empty() && lines.size() < 2)) return std::nullopt;
    return random.pick(from);
  }

  void edit(Random& random) {
    const Side local = localSide();
    const Side remote = serviceSide();
    std::vector<Place> mine, theirs, myTasks, theirTasks, myKnown;
    for (const auto& [place, lines] : local.lines) {
      if (!files_.contains(place) || goneTasks_.contains(place.task) || goneNotes_.contains(place)) continue;
      mine.push_back(place);
      if (place.note.empty()) myTasks.push_back(place);
      if (known_.contains(place) && knownTasks_.contains(place.task)) myKnown.push_back(place);
    }
    std::vector<Place> myKnownTasks;
    for (const auto& place : myKnown) {
      if (place.note.empty()) myKnownTasks.push_back(place);
    }
    for (const auto& [place, lines] : remote.lines) {
      theirs.push_back(place);
      if (place.note.empty()) theirTasks.push_back(place);
    }
    const int kind = random.below(21);
    switch (kind) {
      case 0: case 1: case 2: {
        if (mine.empty()) return;
        const Place place = random.pick(mine);
        const std::string line = token("u");
        append(files_.at(place), line);
        remember(line, place, true);
        step(fmt::format("user: {} in {} ({})", line, files_.at(place), describe(place)));
        return;
      }
      case 3: {
        if (myKnownTasks.empty()) return;
        const Place task = random.pick(myKnownTasks);
        const std::string heading = "# " + token("n"), line = token("u");
        const std::string name = fmt::format("New {}.md", heading.substr(2));
        writeFile(folder() / name, "---\ntask_id: " + ids_.at(task.task) + "\n---\n\n" + heading + "\n" + line + "\n");
        remember(heading, {task.task, heading}, true);
        remember(line, {task.task, heading}, true);
        step(fmt::format("user: new note file {} of \"{}\" with {}", name, task.task, line));
        return;
      }
      case 4: {
        const std::string title = "Task " + token("t"), line = token("u");
        const std::string name = fmt::format("New {}.md", title.substr(5));
        writeFile(folder() / name, "---\ntitle: " + title + "\n---\n\n" + line + "\n");
        remember(line, {title, ""}, true);
        fields_.push_back({title, "title", title, true});
        fields_.push_back({title, "status", "todo", true});
        step(fmt::format("user: new task file {} titled \"{}\" with {}", name, title, line));
        return;
      }
      case 5: {
        if (mine.empty()) return;
        const Place place = random.pick(mine);
        const std::string name = files_.at(place);
        const std::string line = token("u") + " caf\xe9";
        append(name, line);
        refused_[name] = readFile(folder() / name);
        remember(line, place, true);
        step(fmt::format("user: {} in Latin-1 in {} ({}), a file the pass refuses", line.substr(0, line.find(' ')),
                         name, describe(place)));
        return;
      }
      case 6: case 7: case 9: {
        // A line in any text on the service, or in a task's description.
        const std::vector<Place>& from = kind == 9 ? theirTasks : theirs;
        if (from.empty()) return;
        const Place place = random.pick(from);
        const std::string line = token("c");
        colleagueAppends(place, line);
        remember(line, place, false);
        step(fmt::format("colleague: {} in {}", line, describe(place)));
        return;
      }
      case 8: {
        if (theirTasks.empty()) return;
        const Place task = random.pick(theirTasks);
        const std::string heading = "# " + token("n"), line = token("c");
        tasks.addNote(ids_.at(task.task), heading + "\n" + line);
        remember(heading, {task.task, heading}, false);
        remember(line, {task.task, heading}, false);
        step(fmt::format("colleague: new note \"{}\" of \"{}\" with {}", heading, task.task, line));
        return;
      }
      case 10: case 11: {
        // The user rewrites a line (10) or deletes it (11).
        if (mine.empty()) return;
        const Place place = random.pick(mine);
        const std::string name = files_.at(place);
        const auto line = pickLine(random, place, local.lines.at(place));
        if (!line) return;
        const std::string with = kind == 10 ? token("u") : "";
        if (!replaceInFile(name, *line, with)) return;
        // A second file of the place (a create whose outcome was not seen,
        // and the task a pull wrote for it) still holds the line.
        const auto now = localSide().lines[place];
        if (std::find(now.begin(), now.end(), *line) == now.end()) deleteLine(place, *line, true);
        if (!with.empty()) remember(with, place, true);
        else changed(place, true);
        step(with.empty() ? fmt::format("user: deletes {} in {} ({})", *line, name, describe(place))
                          : fmt::format("user: rewrites {} as {} in {} ({})", *line, with, name, describe(place)));
        return;
      }
      case 12: case 13: {
        // A colleague rewrites a line (12) or deletes it (13).
        if (theirs.empty()) return;
        const Place place = random.pick(theirs);
        const auto line = pickLine(random, place, remote.lines.at(place));
        if (!line) return;
        const std::string with = kind == 12 ? token("c") : "";
        colleagueReplaces(place, *line, with);
        deleteLine(place, *line, false);
        // A deletion that puts back exactly what both sides last agreed on
        // cannot be told from the user's send of that line not having
        // landed, when its outcome was never seen: the sync sends the line
        // again, as its documentation says.
        if (with.empty() && agreed_.contains(place) && serviceSide().lines[place] == agreed_.at(place)) {
          for (auto& standing : lines_) {
            if (standing.place == place && standing.text == *line && standing.deleted) standing.mayReturn = true;
          }
        }
        if (!with.empty()) remember(with, place, false);
        else changed(place, false);
        step(with.empty() ? fmt::format("colleague: deletes {} in {}", *line, describe(place))
                          : fmt::format("colleague: rewrites {} as {} in {}", *line, with, describe(place)));
        return;
      }
      case 14: case 15: {
        // The user retitles a task (14) or changes its status (15).
        if (myTasks.empty()) return;
        const Place task = random.pick(myTasks);
        const std::string name = files_.at(task);
        if (kind == 14) {
          const std::string title = task.task + " " + token("r");
          if (!setFrontmatter(name, "title", title)) return;
          fields_.push_back({task.task, "title", title, true});
          step(fmt::format("user: retitles {} as \"{}\"", name, title));
        } else {
          if (!local.fields.contains(task.task) || !local.fields.at(task.task).contains("status")) return;
          const std::string status = otherStatus(random, local.fields.at(task.task).at("status"));
          if (!setFrontmatter(name, "status", status)) return;
          fields_.push_back({task.task, "status", status, true});
          step(fmt::format("user: sets the status of {} to {}", name, status));
        }
        changed(task, true);
        return;
      }
      case 16: case 17: {
        // A colleague retitles a task (16) or changes its status (17).
        if (theirTasks.empty()) return;
        const Place task = random.pick(theirTasks);
        if (twins_.contains(task.task)) return;
        const std::string id = ids_.at(task.task);
        if (kind == 16) {
          const std::string title = task.task + " " + token("r");
          tasks.edit(id, title);
          fields_.push_back({task.task, "title", title, false});
          step(fmt::format("colleague: retitles \"{}\" as \"{}\"", task.task, title));
        } else {
          const std::string status = otherStatus(random, remote.fields.at(task.task).at("status"));
          tasks.set(id, "status", status);
          fields_.push_back({task.task, "status", status, false});
          step(fmt::format("colleague: sets the status of \"{}\" to {}", task.task, status));
        }
        changed(task, false);
        return;
      }
      case 18: {
        // The user deletes a note's file, or a task's file with its notes'.
        if (myKnown.empty()) return;
        const Place place = random.pick(myKnown);
        std::vector<Place> gone;
        for (const auto& other : myKnown) {
          if (other == place || (place.note.empty() && other.task == place.task)) gone.push_back(other);
        }
        std::string names;
        for (const auto& other : gone) {
          const std::string name = files_.at(other);
          fs::remove(folder() / name);
          refused_.erase(name);
          names += (names.empty() ? "" : ", ") + name;
          // What the service holds stays there, an unsent deletion in the
          // file undone with it; what only the file held is gone with it.
          dropped_.insert(other);
          for (auto& line : lines_) {
            if (line.place != other || line.orphaned || line.overridden) continue;
            const bool before = line.deleted;
            line.deleted = !holds(remote, line);
            if (line.deleted && !before) line.deletedByUser = true;
          }
        }
        // A title or status the file said and the service never took goes
        // with the task's file.
        if (place.note.empty() && remote.fields.contains(place.task)) {
          for (auto& write : fields_) {
            if (write.task == place.task && write.user && !write.overridden &&
                write.value != remote.fields.at(place.task).at(write.field)) {
              write.overridden = true;
            }
          }
        }
        step(fmt::format("user: deletes {}", names));
        return;
      }
      case 19: {
        // A colleague deletes a note, now and then a whole task.
        if (theirs.empty()) return;
        const Place place = random.pick(theirs);
        const std::string id = ids_.at(place.task);
        // A task or note whose file carries no id yet (its creation's reply
        // was lost) is left alone: whether the file then makes it anew or
        // goes with it is not the colleague's deletion to decide.
        const Place file = place.note.empty() ? place : Place{place.task, ""};
        if ((files_.contains(place) && !known_.contains(place)) || (files_.contains(file) && !known_.contains(file))) return;
        if (place.note.empty()) {
          // A task made twice with a warning is left alone: which of the
          // two the colleague means is the user's to say.
          if (!random.chance(40) || twins_.contains(place.task)) return;
          tasks.remove(id);
          goneTasks_.insert(place.task);
          step(fmt::format("colleague: deletes the task \"{}\"", place.task));
        } else {
          const nlohmann::json task = tasks.task(id);
          for (std::size_t i = task["notes"].size(); i-- > 0;) {
            if (headingOf(task["notes"][i]["content"]) == place.note) tasks.removeNote(id, i);
          }
          goneNotes_.insert(place);
          step(fmt::format("colleague: deletes {}", describe(place)));
        }
        // The folder may keep the place as it last held it, deleted lines
        // and all; the service holds none of it again.
        for (auto& line : lines_) {
          if (line.place.task != place.task || (!place.note.empty() && line.place.note != place.note)) continue;
          line.orphaned = true;
          line.deleted = false;
          line.overridden = false;
        }
        changed(place, false);
        return;
      }
      default: return;
    }
  }

  static std::string otherStatus(Random& random, const std::string& now) {
    std::vector<std::string> from;
    for (const char* status : {"todo", "in-progress", "done", "pending", "stale"}) {
      if (status != now) from.push_back(status);
    }
    return random.pick(from);
  }

  static std::string headingOf(const std::string& content) { return content.substr(0, content.find('\n')); }

  // One side deleted a standing line.
  void deleteLine(const Place& place, const std::string& text, bool user) {
    if (Line* line = lineOf(place, text)) {
      line->deleted = true;
      line->deletedByUser = user;
    }
  }

  // The line `old` of a file's body replaced by `with`, or removed when
  // `with` is empty, as an editor saves it.
  bool replaceInFile(const std::string& name, const std::string& old, const std::string& with) {
    std::string text = readFile(folder() / name);
    std::size_t body = 0;
    if (text.starts_with("---\n")) {
      const auto end = text.find("\n---\n", 3);
      if (end != std::string::npos) body = end + 4;
    }
    if (!text.empty() && text.back() != '\n') text += "\n";
    const auto at = text.find("\n" + old + "\n", body);
    if (at == std::string::npos) return false;
    text.replace(at + 1, old.size() + 1, with.empty() ? "" : with + "\n");
    writeFile(folder() / name, text);
    // Without its Latin-1 line the file reads again.
    if (refused_.contains(name)) {
      if (text.find('\xe9') == std::string::npos) refused_.erase(name);
      else refused_[name] = text;
    }
    return true;
  }

  // A frontmatter line of a task file set to a new value.
  bool setFrontmatter(const std::string& name, const std::string& key, const std::string& value) {
    std::string text = readFile(folder() / name);
    if (!text.starts_with("---\n")) return false;
    const auto end = text.find("\n---\n", 3);
    if (end == std::string::npos) return false;
    const auto at = text.find("\n" + key + ": ");
    if (at == std::string::npos || at >= end) return false;
    const auto eol = text.find('\n', at + 1);
    text.replace(at + 1, eol - at - 1, key + ": " + value);
    writeFile(folder() / name, text);
    if (refused_.contains(name)) refused_[name] = text;
    return true;
  }

  // A colleague's edit of one line of a text on the service, in each copy of
  // a task made twice: the two count as one task, and a line left in the
  // copy not edited would stand for the colleague's edit undone.
  void colleagueReplaces(const Place& place, const std::string& old, const std::string& with) {
    auto replaced = [&](const std::string& text) {
      std::string out;
      for (const auto& line : linesOf(text)) {
        if (line != old) out += (out.empty() ? "" : "\n") + line;
        else if (!with.empty()) out += (out.empty() ? "" : "\n") + with;
      }
      return out;
    };
    for (const auto& task : tasks.all()) {
      if (keyOf(task["title"]) != place.task) continue;
      const std::string id = task["id"];
      if (place.note.empty()) {
        tasks.set(id, "description", replaced(task["description"].get<std::string>()));
        continue;
      }
      for (std::size_t i = 0; i < task["notes"].size(); ++i) {
        const std::string content = task["notes"][i]["content"];
        if (headingOf(content) == place.note) tasks.setNote(id, i, replaced(content));
      }
    }
  }

  // A line at the end of a file, as an editor saves it.
  void append(const std::string& name, const std::string& line) {
    std::string text = readFile(folder() / name);
    if (!text.empty() && text.back() != '\n') text += "\n";
    writeFile(folder() / name, text + line + "\n");
    if (refused_.contains(name)) refused_[name] = readFile(folder() / name);
  }

  void colleagueAppends(const Place& place, const std::string& line) {
    const std::string id = ids_.at(place.task);
    const nlohmann::json task = tasks.task(id);
    if (place.note.empty()) {
      tasks.set(id, "description", task["description"].get<std::string>() + "\n" + line);
    } else {
      for (std::size_t i = 0; i < task["notes"].size(); ++i) {
        const std::string content = task["notes"][i]["content"];
        if (headingOf(content) == place.note) tasks.setNote(id, i, content + "\n" + line);
      }
    }
  }

  // The service's clock moves on past the look-back of the next pass.
  void later() {
    offset_ += std::chrono::minutes(16);
    service.setClockOffset(offset_);
    if (stamps_ == Stamps::Second) tasks.stampEveryChangeInThisSecond();
    step("16 minutes pass on the service's clock");
  }

  // The user saves the refused file again in UTF-8.
  void mend(const std::string& name) {
    std::string text = readFile(folder() / name);
    for (auto at = text.find("caf\xe9"); at != std::string::npos; at = text.find("caf\xe9")) text.replace(at, 4, "cafe");
    writeFile(folder() / name, text);
    for (auto& line : lines_) {
      if (line.text.ends_with(" caf\xe9")) line.text.replace(line.text.size() - 4, 4, "cafe");
    }
    step("user: saves " + name + " again in UTF-8");
  }

  // --- passes and the faults they meet ---------------------------------------

  // A colleague saves before a read, never between a read and the write it
  // proves: no client could see a save there, with no conditional write on
  // the service. It lands before the first read from request `at_` on.
  void onRequest(const RecordedRequest& r) {
    std::unique_lock lock(mu_);
    ++requests_;
    const bool read = r.method == "GET" || r.path.ends_with("/query");
    if (fault_ != Fault::ColleagueSaves || requests_ < at_ || !fired_.empty() || !read) return;
    fired_ = fmt::format("{}: {} {}", requests_, r.method, r.target);
    lock.unlock();
    colleagueAppends(colleaguePlace_, colleagueLine_);
  }

  void onReply(const RecordedRequest& r, Reply& reply) {
    std::unique_lock lock(mu_);
    if (!firesAt(r) || fault_ == Fault::ColleagueSaves || fault_ == Fault::ServerError) return;
    fired_ = fmt::format("{}: {} {}", requests_, r.method, r.target);
    switch (fault_) {
      case Fault::GatewayTimeout:
        reply = Reply::json(504, R"({"message":"gateway time-out"})");
        break;
      case Fault::Killed:
      case Fault::Terminated:
        held_ = true;
        changed_.wait(lock, [this] { return released_; });
        break;
      default: break;
    }
  }

  // A 500 from a service that failed before it wrote anything.
  std::optional<Reply> refuse(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    if (fault_ != Fault::ServerError || !firesAt(r)) return std::nullopt;
    fired_ = fmt::format("{}: {} {}", requests_, r.method, r.target);
    return Reply::json(500, R"({"message":"internal error"})");
  }

  // Whether the fault armed meets request `r`, the latest the service saw;
  // the caller holds `mu_`.
  bool firesAt(const RecordedRequest& r) const {
    if (at_ == kFirstNoteUpdate) return fired_.empty() && isNoteUpdate(r.method, r.path);
    return requests_ == at_;
  }

  void releaseHeld() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

  void arm(Fault fault, int at) {
    std::lock_guard lock(mu_);
    fault_ = fault;
    at_ = at;
    requests_ = 0;
    fired_.clear();
    held_ = false;
    released_ = false;
  }

  testing_support::RunOptions runOptions(const std::string& url) {
    testing_support::RunOptions run;
    run.env = {{"QV_API_URL", url.empty() ? service.url() : url}, {"QV_API_KEY", "test-key"}};
    run.home = &home;
    return run;
  }

  // A pass in the foreground; the caller logs it and then checks it.
  RunResult sync(std::vector<std::string> flags, const std::string& url = "") {
    flags.insert(flags.begin(), "local-sync");
    flags.push_back(folder().string());
    RunResult result = testing_support::runQv(flags, runOptions(url));
    takeColleaguesSave();
    return result;
  }

  // An address where nothing listens: a socket bound and never listening
  // refuses every connection.
  struct Refusing {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string url;
    Refusing() {
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof at;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0) {
        url = fmt::format("http://127.0.0.1:{}", ntohs(at.sin_port));
      }
    }
    ~Refusing() { ::close(fd); }
  };

  void passWith(Random& random, Fault fault, int at, const std::vector<std::string>& flags) {
    std::string saved;
    if (fault == Fault::ColleagueSaves) {
      const Side remote = serviceSide();
      std::vector<Place> places;
      for (const auto& [place, lines] : remote.lines) places.push_back(place);
      if (places.empty()) {
        fault = Fault::None;
      } else {
        colleaguePlace_ = random.pick(places);
        colleagueLine_ = token("c");
        saved = colleagueLine_;
      }
    }
    const bool keepLocal = std::find(flags.begin(), flags.end(), "--keep-local") != flags.end();
    const bool keepRemote = std::find(flags.begin(), flags.end(), "--keep-remote") != flags.end();
    const Side localBefore = localSide();
    const std::map<Place, std::string> filesBefore = files_;
    const Side remoteBefore = serviceSide();
    arm(fault, at);
    RunResult result;
    std::string what;
    if (fault == Fault::Dropped || fault == Fault::Closed) {
      std::atomic<int> seen = 0;
      std::mutex firedMu;
      std::string fired;
      testing_support::ReplyDropper dropper(
          service.url(),
          [&](std::string_view method, std::string_view target) {
            std::lock_guard lock(firedMu);
            if (at == kFirstNoteUpdate ? !fired.empty() || !isNoteUpdate(method, target) : ++seen != at) return false;
            fired = fmt::format("{}: {} {}", at == kFirstNoteUpdate ? "the first note update" : std::to_string(at),
                                method, target);
            return true;
          },
          testing_support::ReplyDropper::When::AnyConnection,
          fault == Fault::Closed ? testing_support::ReplyDropper::Loses::Request
                                 : testing_support::ReplyDropper::Loses::Reply);
      result = sync(flags, dropper.url());
      what = fired;
    } else if (fault == Fault::Unreachable) {
      Refusing nowhere;
      result = sync(flags, nowhere.url);
      what = "every request";
    } else if (fault == Fault::Killed || fault == Fault::Terminated) {
      std::vector<std::string> args{"local-sync"};
      args.insert(args.end(), flags.begin(), flags.end());
      args.push_back(folder().string());
      BackgroundQv pass(args, runOptions(""));
      eventually([&] { return heldNow() || pass.ended(); });
      if (heldNow()) {
        pass.signal(fault == Fault::Killed ? SIGKILL : SIGTERM);
        result = pass.wait();
        releaseHeld();
      } else {
        releaseHeld();
        result = pass.wait();
      }
      takeColleaguesSave();
      std::lock_guard lock(mu_);
      what = fired_;
    } else {
      result = sync(flags);
      std::lock_guard lock(mu_);
      what = fired_;
    }
    const std::string outcome = outcomeOf(result);
    const std::string where =
        at == kFirstNoteUpdate ? "at the first note update" : fmt::format("from request {} on", at);
    std::string pass = "pass";
    for (const auto& flag : flags) pass += " " + flag;
    if (fault == Fault::None) {
      step(pass + ": " + outcome);
    } else if (what.empty()) {
      step(fmt::format("{}, {} {}, which never came: {}", pass, faultName(fault), where, outcome));
    } else {
      step(fmt::format("{}, {} {} (at request {}){}: {}", pass, faultName(fault), where, what,
                       fault == Fault::ColleagueSaves ? ": " + saved + " in " + describe(colleaguePlace_) : "",
                       outcome));
    }
    if (keepLocal || keepRemote) {
      applyStrategy(result, keepLocal, keepLocal ? localBefore : remoteBefore, filesBefore, std::nullopt);
    }
    afterPass(result, fault == Fault::None);
    // A write the service never took is a failure, and the pass says so
    // however the rest went: the write is sent again by a later pass, but
    // the user who read "Sync complete" would not know to wait for it. A
    // write of what the service held already lost nothing: both sides then
    // hold its task alike.
    const auto written = taskOf(what);
    if ((fault == Fault::ServerError || fault == Fault::Closed) && isWrite(what) && result.exitCode == 0 &&
        !(written && agree(localSide(), serviceSide(), *written))) {
      ADD_FAILURE() << "the pass of step " << log_.size() << " ended with status 0 though the write " << what
                    << " never reached the service\n" << testing::PrintToString(result);
    }
    arm(Fault::None, 0);
    if (stoppedOnConflict(result)) resolve(random, result);
  }

  // The line a colleague saved during the pass, once the pass met it.
  void takeColleaguesSave() {
    std::lock_guard lock(mu_);
    if (fault_ != Fault::ColleagueSaves || fired_.empty() || colleagueLine_.empty()) return;
    remember(colleagueLine_, colleaguePlace_, false);
    colleagueLine_.clear();
  }

  // How a pass ended, and what it sent: "exit 0: Sync complete: 1 pushed;
  // sent POST query, GET t02, POST t02/notes".
  std::string outcomeOf(const RunResult& result) {
    std::string out = result.signal ? fmt::format("killed by signal {}", result.signal)
                                    : fmt::format("exit {}", result.exitCode);
    const auto lines = linesOf(result.out);
    if (!result.signal && !lines.empty()) out += ": " + lines.back();
    const auto sent = service.requests();
    out += "; sent";
    for (std::size_t i = seen_; i < sent.size(); ++i) {
      std::string path = sent[i].path;
      if (path.starts_with("/api/v1/todolist")) path = path.substr(16);
      for (const auto& [long_, short_] : {std::pair<std::string, std::string>{"aaaaaaaa-0000-4000-8000-0000000000", "t"},
                                          {"eeeeeeee-0000-4000-8000-000000000", "n"}}) {
        for (auto at = path.find(long_); at != std::string::npos; at = path.find(long_)) path.replace(at, long_.size(), short_);
      }
      out += (i > seen_ ? ", " : " ") + (path.empty() ? "" : sent[i].method + " ") + (path.empty() ? (sent[i].method == "POST" ? "create" : "list") : path.substr(1));
    }
    seen_ = sent.size();
    for (const auto& line : linesOf(result.err)) {
      if (line.starts_with("Warning: ") || line.find(" error: ") != std::string::npos) out += "\n       " + line;
    }
    return out;
  }

  bool heldNow() {
    std::lock_guard lock(mu_);
    return held_ && !released_;
  }

  // The pass did all it could: it ended with status 0, or with 1 only for
  // the files it refused, which the user mends at the end.
  bool completed(const RunResult& result) const {
    if (result.exitCode == 0) return true;
    const auto lines = linesOf(result.err);
    const std::string count = refused_.size() == 1 ? "Error: 1 file was refused"
                                                   : fmt::format("Error: {} files were refused", refused_.size());
    return result.exitCode == 1 && !refused_.empty() && !lines.empty() && lines.back() == count;
  }

  static bool stoppedOnConflict(const RunResult& result) {
    return result.out.find(" conflicts detected:\n") != std::string::npos;
  }

  // Whether both sides changed a task since they last agreed on it: a
  // conflict over any other is wrong.
  void expectBothChanged(const std::string& task, const std::string& said) {
    const bool mine = userChanged_.contains(task), theirs = colleagueChanged_.contains(task);
    if (mine && theirs) return;
    ADD_FAILURE() << "a pass took \"" << task << "\" for a conflict, which only "
                  << (mine ? "the user" : theirs ? "the colleague" : "nobody") << " changed:\n" << said;
  }

  // The pass stopped on conflicts: each must be a task both sides changed
  // since they last agreed on it. The user then picks a side for them all.
  RunResult resolve(Random& random, const RunResult& stopped) {
    std::set<std::string> conflicting;
    const Side local = localSide();
    const std::map<Place, std::string> filesBefore = files_;
    std::map<std::string, std::string> taskOfFile;
    for (const auto& [place, name] : files_) taskOfFile[name] = place.task;
    const auto lines = linesOf(stopped.out.substr(stopped.out.find(" conflicts detected:\n")));
    for (std::size_t i = 1; i < lines.size() && !lines[i].starts_with("  Use "); ++i) {
      const std::string name = lines[i].substr(2);
      if (!taskOfFile.contains(name)) {
        ADD_FAILURE() << "a conflict names " << name << ", which is no file of the folder:\n" << stopped.out;
        continue;
      }
      conflicting.insert(taskOfFile.at(name));
    }
    for (const auto& task : conflicting) expectBothChanged(task, stopped.out);
    const bool keepLocal = random.chance(50);
    const std::string flag = keepLocal ? "--keep-local" : "--keep-remote";
    const Side kept = keepLocal ? local : serviceSide();
    RunResult result = sync({flag});
    step(fmt::format("pass {}: {}", flag, outcomeOf(result)));
    EXPECT_TRUE(completed(result)) << testing::PrintToString(result);
    applyStrategy(result, keepLocal, kept, filesBefore, conflicting);
    afterPass(result, true);
    return result;
  }

  // What a strategy says it overrides: in each file its warnings name, the
  // other side's lines and fields where the side kept lacks them; and what
  // the other side deleted there comes back where the side kept holds it.
  // `conflicting` is the tasks a stopped pass listed; a pass given the
  // strategy at once names them in its warnings alone.
  void applyStrategy(const RunResult& result, bool keepLocal, const Side& kept,
                     const std::map<Place, std::string>& filesBefore, std::optional<std::set<std::string>> conflicting) {
    const std::string says = "Warning: ", both = " changed both here and on the service; keeping the ";
    std::set<std::string> named;
    for (const auto& line : linesOf(result.err)) {
      if (line.starts_with(says) && line.find(both) != std::string::npos) {
        named.insert(line.substr(says.size(), line.find(both) - says.size()));
      }
    }
    std::set<Place> namedPlaces;
    for (const auto& [place, name] : filesBefore) {
      if (named.contains(name)) namedPlaces.insert(place);
    }
    if (!conflicting) {
      conflicting.emplace();
      for (const auto& place : namedPlaces) conflicting->insert(place.task);
      for (const auto& task : *conflicting) expectBothChanged(task, result.err);
    }
    for (auto& line : lines_) {
      if (!namedPlaces.contains(line.place) || !conflicting->contains(line.place.task)) continue;
      const bool inKept = holds(kept, line);
      if (line.deleted) {
        if (line.deletedByUser != keepLocal && inKept) line.deleted = false;
        continue;
      }
      if (line.orphaned) {
        if (keepLocal && inKept) {
          line.orphaned = false;
          goneNotes_.erase(line.place);
        }
        continue;
      }
      if (line.user != keepLocal && !inKept) line.overridden = true;
    }
    for (auto& write : fields_) {
      if (write.user == keepLocal || !conflicting->contains(write.task) || !namedPlaces.contains({write.task, ""})) continue;
      auto task = kept.fields.find(write.task);
      if (task == kept.fields.end()) continue;
      auto value = task->second.find(write.field);
      if (value != task->second.end() && value->second != write.value) write.overridden = true;
    }
  }

  // After every pass: a refused file is as the user left it, and no line is
  // gone from both sides. After a pass that met no fault and completed, a
  // task both sides hold alike is one they agree on again.
  void afterPass(const RunResult& result, bool clean) {
    // A create whose reply was lost, when nothing proves the task the
    // service made is the user's, makes another beside it and says so: the
    // two count as one task.
    const std::string says = "Warning: ";
    const std::string twin = " was created as a new task beside the similar task \"";
    for (const auto& line : linesOf(result.err)) {
      if (auto at = line.find(twin); at != std::string::npos) {
        const auto from = at + twin.size();
        twins_.insert(keyOf(line.substr(from, line.find("\" (", from) - from)));
      }
    }
    for (auto it = refused_.begin(); it != refused_.end();) {
      const std::string now = readFile(folder() / it->first);
      if (now == it->second) {
        ++it;
        continue;
      }
      ADD_FAILURE() << it->first << ", which the pass refused, was written over by the pass of step " << log_.size()
                    << "; the user left:\n" << it->second << "\nand the folder holds:\n" << now;
      it = refused_.erase(it);
    }
    const Side local = localSide(), remote = serviceSide();
    const std::string twinNote = " was added as a new note beside ";
    for (const auto& line : linesOf(result.err)) {
      if (auto at = line.find(twinNote); at != std::string::npos && line.starts_with(says)) {
        const std::string name = line.substr(says.size(), at - says.size());
        if (placeOf_.contains(name)) twinNotes_.insert(placeOf_.at(name));
      }
    }
    for (auto& line : lines_) {
      if (line.overridden || line.reportedLost || line.deleted || line.orphaned) continue;
      if (!holds(local, line) && !holds(remote, line)) {
        line.reportedLost = true;
        ADD_FAILURE() << (line.user ? "the user's " : "the colleague's ") << line.text << " in "
                      << describe(line.place) << " is on neither side after the pass of step " << log_.size() << "\n"
                      << testing::PrintToString(result);
      }
    }
    if (!clean || !completed(result)) return;
    std::set<std::string> agreed;
    for (const auto& task : tasksOf(local, remote)) {
      if (agree(local, remote, task)) agreed.insert(task);
    }
    for (const auto& task : agreed) {
      userChanged_.erase(task);
      colleagueChanged_.erase(task);
      std::erase_if(agreed_, [&](const auto& entry) { return entry.first.task == task; });
      for (const auto& [place, lines] : local.lines) {
        if (place.task == task) agreed_[place] = lines;
      }
    }
  }

  // Whether both sides hold a task alike: its fields, and the lines of each
  // of its places.
  static bool agree(const Side& local, const Side& remote, const std::string& task) {
    if (!local.fields.contains(task) || !remote.fields.contains(task) ||
        local.fields.at(task).at("title") != remote.fields.at(task).at("title") ||
        local.fields.at(task).at("status") != remote.fields.at(task).at("status")) {
      return false;
    }
    for (const auto& side : {&local, &remote}) {
      for (const auto& [place, lines] : side->lines) {
        if (place.task != task) continue;
        const auto& other = side == &local ? remote.lines : local.lines;
        auto it = other.find(place);
        if (it == other.end() || std::set(lines.begin(), lines.end()) != std::set(it->second.begin(), it->second.end())) {
          return false;
        }
      }
    }
    return true;
  }

  // The task a request a fault met, as "N: METHOD target", was about, when
  // its target names one.
  std::optional<std::string> taskOf(const std::string& fired) const {
    const std::string prefix = "/api/v1/todolist/";
    const auto at = fired.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + prefix.size();
    const std::string id = fired.substr(from, fired.find_first_of("/? ", from) - from);
    for (const auto& [key, known] : ids_) {
      if (known == id) return key;
    }
    return std::nullopt;
  }

  // Lines of a second file or task of a place: the checks then find each
  // line of either, and count one that both hold twice.
  static void merge(std::vector<std::string>& into, const std::vector<std::string>& lines) {
    into.insert(into.end(), lines.begin(), lines.end());
  }

  static std::set<std::string> tasksOf(const Side& a, const Side& b) {
    std::set<std::string> out;
    for (const auto* side : {&a, &b}) {
      for (const auto& [place, lines] : side->lines) out.insert(place.task);
    }
    return out;
  }

  // A place made twice with a warning: its two copies count as one.
  bool twinned(const Place& place) const {
    return place.note.empty() ? twins_.contains(place.task) : twinNotes_.contains(place);
  }

  static bool holds(const Side& side, const Line& line) {
    auto it = side.lines.find(line.place);
    return it != side.lines.end() && std::find(it->second.begin(), it->second.end(), line.text) != it->second.end();
  }

  // --- the two sides as they are ----------------------------------------------

  Side serviceSide() {
    Side side;
    std::set<std::string> keys;
    for (const auto& task : tasks.all()) {
      const std::string title = task["title"];
      const std::string key = keyOf(title);
      ids_[key] = task["id"];
      if (!keys.insert(key).second && !twins_.contains(key)) {
        side.doubled.push_back("two tasks on the service titled \"" + key + "…\"");
      }
      side.fields[key] = {{"title", title}, {"status", task["status"].get<std::string>()}};
      merge(side.lines[{key, ""}], linesOf(task["description"].get<std::string>()));
      for (const auto& note : task["notes"]) {
        const auto lines = linesOf(note["content"].get<std::string>());
        const std::string heading = lines.empty() ? "" : lines[0];
        Place place{key, heading};
        if (side.lines.contains(place) && !twinned(place)) {
          side.doubled.push_back("two notes \"" + heading + "\" of \"" + key + "\" on the service");
        }
        auto& into = side.lines[place];
        into.insert(into.end(), lines.begin(), lines.end());
      }
    }
    return side;
  }

  // Every markdown file of the folder, read as the user reads it: a task file
  // by its title, a note file by its task and heading.
  Side localSide() {
    Side side;
    files_.clear();
    placeOf_.clear();
    std::map<std::string, std::string> keyOfID;  // task id -> key
    struct Read {
      std::string name, id, taskID, title, status;
      std::vector<std::string> body;
    };
    std::vector<Read> files;
    for (const auto& entry : fs::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || !name.ends_with(".md") || name.starts_with(".") || name == "QVSYNC.md") continue;
      const std::string text = readFile(entry.path());
      Read read{name};
      std::string body = text;
      if (text.starts_with("---\n")) {
        const auto end = text.find("\n---\n", 3);
        if (end != std::string::npos) {
          for (const auto& line : linesOf(text.substr(4, end - 4))) {
            auto value = [&](const std::string& key) -> std::optional<std::string> {
              if (!line.starts_with(key + ": ")) return std::nullopt;
              std::string v = line.substr(key.size() + 2);
              if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"')) v = v.substr(1, v.size() - 2);
              return v;
            };
            if (auto v = value("id")) read.id = *v;
            if (auto v = value("task_id")) read.taskID = *v;
            if (auto v = value("title")) read.title = *v;
            if (auto v = value("status")) read.status = *v;
          }
          body = text.substr(end + 5);
        }
      }
      read.body = linesOf(body);
      if (read.taskID.empty() && !read.id.empty()) keyOfID[read.id] = keyOf(read.title);
      files.push_back(std::move(read));
    }
    for (const auto& [key, id] : ids_) {
      if (!keyOfID.contains(id)) keyOfID[id] = key;
    }
    for (const auto& read : files) {
      Place place;
      if (read.taskID.empty()) {
        place = {keyOf(read.title), ""};
        side.fields[place.task]["title"] = read.title;
        if (!read.status.empty()) side.fields[place.task]["status"] = read.status;
        if (!read.id.empty()) knownTasks_.insert(place.task);
      } else {
        place = {keyOfID.contains(read.taskID) ? keyOfID.at(read.taskID) : read.taskID,
                 read.body.empty() ? "" : read.body[0]};
      }
      if (!read.id.empty()) known_.insert(place);
      placeOf_[read.name] = place;
      // A file of a place the user deleted is back: a pull wrote it.
      dropped_.erase(place);
      if (files_.contains(place) && !twinned(place)) {
        side.doubled.push_back("two files of " + describe(place) + ": " + files_.at(place) + " and " + read.name);
      }
      if (!files_.contains(place)) files_[place] = read.name;
      merge(side.lines[place], read.body);
    }
    for (auto& [task, fields] : side.fields) fields.try_emplace("status", "");
    return side;
  }

  // The value of a task's field both sides show at the end: the last one
  // set that no strategy overrode.
  std::optional<std::string> expectedField(const std::string& task, const std::string& field) const {
    std::optional<std::string> value;
    for (const auto& write : fields_) {
      if (write.task == task && write.field == field && !write.overridden) value = write.value;
    }
    return value;
  }

  // After the last pass: both sides hold every line where it was written,
  // once, but for what a strategy overrode and what was deleted; nothing
  // else; nothing twice; no deleted line back; each task's title and status
  // the last one set on either side, or the one a strategy kept.
  void checkEveryLine() {
    const Side local = localSide(), remote = serviceSide();
    for (const auto* side : {&local, &remote}) {
      const bool folder = side == &local;
      const char* where = folder ? "in the folder" : "on the service";
      for (const auto& doubled : side->doubled) ADD_FAILURE() << doubled;
      std::map<Place, std::set<std::string>> expected, deleted;
      for (const auto& line : lines_) {
        if (line.mayReturn) expected[line.place].insert(line.text);
        else if (line.deleted) deleted[line.place].insert(line.text);
        else if (folder || !line.orphaned) expected[line.place].insert(line.text);
      }
      for (const auto& [place, lines] : side->lines) {
        std::map<std::string, int> count;
        for (const auto& line : lines) ++count[line];
        for (const auto& [line, n] : count) {
          if (n > 1 && !twinned(place)) ADD_FAILURE() << line << " is " << n << " times in " << describe(place) << " " << where;
          if (expected[place].contains(line)) continue;
          // A copy made again beside its place holds what its file held,
          // lines since deleted in the other copy included.
          if (deleted[place].contains(line) && twinned(place)) continue;
          if (deleted[place].contains(line)) {
            ADD_FAILURE() << line << " is in " << describe(place) << " " << where << " again after it was deleted";
          } else if (!folder && goneTasks_.contains(place.task)) {
            ADD_FAILURE() << line << " is in " << describe(place) << " " << where << ", whose task was deleted there";
          } else if (!folder && goneNotes_.contains(place)) {
            ADD_FAILURE() << line << " is in " << describe(place) << " " << where << ", deleted there";
          } else {
            ADD_FAILURE() << line << " is in " << describe(place) << " " << where << ", where nobody wrote it";
          }
        }
      }
      for (const auto& line : lines_) {
        if (line.overridden || line.reportedLost || line.deleted || line.orphaned || holds(*side, line)) continue;
        if (folder && dropped_.contains(line.place)) continue;
        ADD_FAILURE() << (line.user ? "the user's " : "the colleague's ") << line.text << " in " << describe(line.place)
                      << " is missing " << where;
      }
    }
    for (const auto& line : lines_) {
      if (((line.overridden && !line.deleted) || line.mayReturn) && holds(local, line) != holds(remote, line)) {
        ADD_FAILURE() << line.text << " in " << describe(line.place) << " is on one side only";
      }
    }
    for (const auto& [task, fields] : remote.fields) {
      // Of a task made twice each side may show either copy's fields.
      if (!local.fields.contains(task) || twins_.contains(task)) continue;
      for (const char* field : {"title", "status"}) {
        const std::string here = local.fields.at(task).at(field), there = fields.at(field);
        const auto expected = expectedField(task, field);
        if (here != there) {
          ADD_FAILURE() << "the " << field << " of \"" << task << "\" is \"" << here << "\" in the folder and \""
                        << there << "\" on the service";
        } else if (expected && there != *expected) {
          ADD_FAILURE() << "the " << field << " of \"" << task << "\" is \"" << there << "\" on both sides, not \""
                        << *expected << "\", the last one set";
        }
      }
    }
  }

 protected:
  testing_support::TempHome home;
  e2e::SyncService tasks{service};

 private:
  Stamps stamps_ = Stamps::One;
  std::uint64_t seed_ = 0;
  std::vector<std::string> log_;
  int tokens_ = 0;
  std::vector<Line> lines_;
  std::vector<FieldWrite> fields_;
  // Per task, the places each side changed since both sides last agreed.
  std::map<std::string, std::set<std::string>> userChanged_, colleagueChanged_;
  // Each place's lines when both sides last agreed on its task.
  std::map<Place, std::vector<std::string>> agreed_;
  // The folder's file of each place, as last read.
  std::map<Place, std::string> files_;
  // Tasks whose file carries the task's id, and places whose file carries
  // an id of its own.
  std::set<std::string> knownTasks_;
  std::set<Place> known_;
  // Places whose file the user deleted, until a pull writes one again;
  // tasks and notes a colleague deleted on the service.
  std::set<Place> dropped_;
  std::set<std::string> goneTasks_;
  std::set<Place> goneNotes_;
  std::map<std::string, std::string> ids_;  // task key -> id
  // Files the pass refuses, as the user left them.
  std::map<std::string, std::string> refused_;
  std::chrono::milliseconds offset_{0};
  // Titles of tasks made twice on purpose, with a warning.
  std::set<std::string> twins_;
  // Notes made twice on purpose, with a warning; and the place of each file
  // as the folder was last read.
  std::set<Place> twinNotes_;
  std::map<std::string, Place> placeOf_;
  // Requests the service had seen when the last pass ended.
  std::size_t seen_ = 0;

  // The fault of the pass under way, and where it stands.
  std::mutex mu_;
  std::condition_variable changed_;
  Fault fault_ = Fault::None;
  int at_ = 0;
  int requests_ = 0;
  std::string fired_;
  bool held_ = false;
  bool released_ = true;
  Place colleaguePlace_;
  std::string colleagueLine_;
};

class LocalSyncRandom : public LocalSyncRandomBase, public testing::WithParamInterface<RandomRun> {};

TEST_P(LocalSyncRandom, LosesNoLineDoublesNothingAndStopsOnlyOnConflictsBothSidesMade) {
  runSequence(GetParam().stamps, GetParam().seed);
}

std::string randomRunName(const testing::TestParamInfo<RandomRun>& info) {
  return fmt::format("{}Stamps{}", stampsName(info.param.stamps), info.param.seed);
}

// Seeds chosen by the faults they catch: each of these sequences fails
// when the read right before a change is not heeded (one 4, 8), when pull
// writes over a file the scan refused (one 8, 28, 31, 46), when a note the
// pass added is left out of its task's change (one 27, 46), or when a note
// update that never reached the service is taken as sent (one 25, 70), and
// passes where none is so. The others stay from earlier choices: before
// faults were aimed at note updates their sequences met faults mended
// since (a new note file of a task deleted on the service sent on every
// pass, one 22; a push-only pass taking a colleague's change no file took
// as the folder's, one 36; a note edited here and deleted on the service
// "pushed" on every pass, two 26 and second 75; a create whose reply was
// lost made again beside the task a pull wrote, second 53).
INSTANTIATE_TEST_SUITE_P(Seeds, LocalSyncRandom,
                         testing::Values(RandomRun{Stamps::One, 1}, RandomRun{Stamps::One, 4},
                                         RandomRun{Stamps::One, 8}, RandomRun{Stamps::One, 22},
                                         RandomRun{Stamps::One, 25}, RandomRun{Stamps::One, 27},
                                         RandomRun{Stamps::One, 28}, RandomRun{Stamps::One, 31},
                                         RandomRun{Stamps::One, 36}, RandomRun{Stamps::One, 46},
                                         RandomRun{Stamps::One, 70}, RandomRun{Stamps::Two, 26},
                                         RandomRun{Stamps::Second, 53}, RandomRun{Stamps::Second, 75}),
                         randomRunName);

// One sequence, from the seed and stamp mode in the environment, to replay a
// failure or try new seeds.
class LocalSyncRandomSeed : public LocalSyncRandomBase {};

TEST_F(LocalSyncRandomSeed, RunsTheSequenceOfTheSeedInTheEnvironment) {
  const char* seed = std::getenv("QV_SYNC_SEED");
  if (seed == nullptr) GTEST_SKIP() << "QV_SYNC_SEED is not set";
  const char* mode = std::getenv("QV_SYNC_STAMPS");
  const auto stamps = stampsNamed(mode ? mode : "one");
  ASSERT_TRUE(stamps) << "QV_SYNC_STAMPS is one, two or second, not " << mode;
  runSequence(*stamps, std::strtoull(seed, nullptr, 10));
}

}  // namespace local_sync_random_e2e_test
