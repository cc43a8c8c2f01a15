// qv local-sync under random sequences of what users, colleagues and the
// network do: edits on both sides, lost replies and killed passes, on the
// three kinds of service clock. Every line anyone writes is a token of its
// own, so that after the sequence and a last pass each line can be looked
// for on both sides: lost, doubled, or in its place.
//
// A failing sequence prints its seed, its stamp mode and its steps; it runs
// again alone with
//   QV_SYNC_SEED=<seed> QV_SYNC_STAMPS=<one|two|second>
//     e2e_tests --gtest_filter='LocalSyncRandomSeed.*'
#include <gtest/gtest.h>
#include <signal.h>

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

// Where a line belongs: a task (by its title, which nobody changes) and the
// task's description ("") or one of its notes (by the note's first line, its
// heading, which nobody changes either).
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
};

enum class Fault { None, Dropped, GatewayTimeout, Killed, Terminated, ColleagueSaves };

const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "no fault";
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
      Fault fault = Fault::None;
      switch (random.below(11)) {
        case 0: case 1: fault = Fault::Dropped; break;
        case 2: case 3: fault = Fault::GatewayTimeout; break;
        case 4: case 5: fault = Fault::Killed; break;
        case 6: fault = Fault::Terminated; break;
        case 7: case 8: fault = Fault::ColleagueSaves; break;
        default: break;
      }
      // The first request is the query for changes; the writes come later.
      passWith(random, fault, random.chance(10) ? 1 : 2 + random.below(4));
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
    if (!base) (user ? userChanged_ : colleagueChanged_)[place.task].insert(place.note);
  }

  void step(const std::string& what) { log_.push_back(fmt::format("{}. {}", log_.size() + 1, what)); }

  void edit(Random& random) {
    const Side local = localSide();
    const Side remote = serviceSide();
    std::vector<Place> mine, theirs, myTasks, theirTasks;
    for (const auto& [place, lines] : local.lines) {
      if (!files_.contains(place)) continue;
      mine.push_back(place);
      if (place.note.empty() && knownTasks_.contains(place.task)) myTasks.push_back(place);
    }
    for (const auto& [place, lines] : remote.lines) {
      theirs.push_back(place);
      if (place.note.empty()) theirTasks.push_back(place);
    }
    const int kind = random.below(10);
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
        if (myTasks.empty()) return;
        const Place task = random.pick(myTasks);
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
        if (content.starts_with(place.note + "\n")) tasks.setNote(id, i, content + "\n" + line);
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
    if (requests_ != at_ || fault_ == Fault::ColleagueSaves) return;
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

  // A pass in the foreground; the caller logs it and then checks it.
  RunResult sync(std::vector<std::string> flags, const std::string& url = "") {
    flags.insert(flags.begin(), "local-sync");
    flags.push_back(folder().string());
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", url.empty() ? service.url() : url}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    RunResult result = testing_support::runQv(flags, options);
    takeColleaguesSave();
    return result;
  }

  void passWith(Random& random, Fault fault, int at) {
    std::string saved;
    if (fault == Fault::ColleagueSaves) {
      const Side remote = serviceSide();
      std::vector<Place> places;
      for (const auto& [place, lines] : remote.lines) places.push_back(place);
      colleaguePlace_ = random.pick(places);
      colleagueLine_ = token("c");
      saved = colleagueLine_;
    }
    arm(fault, at);
    RunResult result;
    std::string what;
    if (fault == Fault::Dropped) {
      std::atomic<int> seen = 0;
      std::mutex firedMu;
      std::string fired;
      testing_support::ReplyDropper dropper(
          service.url(),
          [&](std::string_view method, std::string_view target) {
            if (++seen != at) return false;
            std::lock_guard lock(firedMu);
            fired = fmt::format("{}: {} {}", at, method, target);
            return true;
          },
          testing_support::ReplyDropper::When::AnyConnection);
      result = sync({}, dropper.url());
      what = fired;
    } else if (fault == Fault::Killed || fault == Fault::Terminated) {
      testing_support::RunOptions options;
      options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
      options.home = &home;
      BackgroundQv pass({"local-sync", folder().string()}, options);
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
      result = sync({});
      std::lock_guard lock(mu_);
      what = fired_;
    }
    const std::string outcome = outcomeOf(result);
    if (fault == Fault::None) {
      step("pass: " + outcome);
    } else if (what.empty()) {
      step(fmt::format("pass, {} from request {} on, which never came: {}", faultName(fault), at, outcome));
    } else {
      step(fmt::format("pass, {} from request {} on (at request {}){}: {}", faultName(fault), at, what,
                       fault == Fault::ColleagueSaves ? ": " + saved + " in " + describe(colleaguePlace_) : "",
                       outcome));
    }
    afterPass(result, fault == Fault::None);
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

  // The pass stopped on conflicts: each must be a task both sides changed
  // since they last agreed on it. The user then picks a side for them all.
  RunResult resolve(Random& random, const RunResult& stopped) {
    std::set<std::string> conflicting;
    const Side local = localSide();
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
    for (const auto& task : conflicting) {
      const bool mine = userChanged_.contains(task), theirs = colleagueChanged_.contains(task);
      if (!mine || !theirs) {
        ADD_FAILURE() << "a pass stopped on a conflict over \"" << task << "\", which only "
                      << (mine ? "the user" : theirs ? "the colleague" : "nobody") << " changed:\n"
                      << stopped.out;
      }
    }
    const bool keepLocal = random.chance(50);
    const std::string flag = keepLocal ? "--keep-local" : "--keep-remote";
    const Side kept = keepLocal ? local : serviceSide();
    RunResult result = sync({flag});
    step(fmt::format("pass {}: {}", flag, outcomeOf(result)));
    EXPECT_TRUE(completed(result)) << testing::PrintToString(result);
    // What the strategy says it overrides: the other side's lines in each
    // file it names, where the side kept lacks them.
    const std::string says = "Warning: ", both = " changed both here and on the service; keeping the ";
    std::set<std::string> named;
    for (const auto& line : linesOf(result.err)) {
      if (line.starts_with(says) && line.find(both) != std::string::npos) {
        named.insert(line.substr(says.size(), line.find(both) - says.size()));
      }
    }
    for (auto& line : lines_) {
      if (line.user == keepLocal || !files_.contains(line.place) || !named.contains(files_.at(line.place))) continue;
      if (!conflicting.contains(line.place.task) || holds(kept, line)) continue;
      line.overridden = true;
    }
    afterPass(result, true);
    return result;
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
        twins_.insert(line.substr(from, line.find("\" (", from) - from));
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
      if (line.overridden || line.reportedLost) continue;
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
      bool same = true;
      for (const auto& side : {&local, &remote}) {
        for (const auto& [place, lines] : side->lines) {
          if (place.task != task) continue;
          const auto& other = side == &local ? remote.lines : local.lines;
          auto it = other.find(place);
          if (it == other.end() || std::set(lines.begin(), lines.end()) != std::set(it->second.begin(), it->second.end())) {
            same = false;
          }
        }
      }
      if (same) agreed.insert(task);
    }
    for (const auto& task : agreed) {
      userChanged_.erase(task);
      colleagueChanged_.erase(task);
    }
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
    std::set<std::string> titles;
    for (const auto& task : tasks.all()) {
      const std::string title = task["title"];
      ids_[title] = task["id"];
      if (!titles.insert(title).second && !twins_.contains(title)) {
        side.doubled.push_back("two tasks on the service titled \"" + title + "\"");
      }
      merge(side.lines[{title, ""}], linesOf(task["description"].get<std::string>()));
      for (const auto& note : task["notes"]) {
        const auto lines = linesOf(note["content"].get<std::string>());
        const std::string heading = lines.empty() ? "" : lines[0];
        Place place{title, heading};
        if (side.lines.contains(place) && !twinned(place)) {
          side.doubled.push_back("two notes \"" + heading + "\" of \"" + title + "\" on the service");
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
    std::map<std::string, std::string> titleOf;  // task id -> title
    struct Read {
      std::string name, id, taskID, title;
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
          }
          body = text.substr(end + 5);
        }
      }
      read.body = linesOf(body);
      if (read.taskID.empty() && !read.id.empty()) titleOf[read.id] = read.title;
      files.push_back(std::move(read));
    }
    for (const auto& [title, id] : ids_) {
      if (!titleOf.contains(id)) titleOf[id] = title;
    }
    for (const auto& read : files) {
      Place place;
      if (read.taskID.empty()) {
        place = {read.title, ""};
        if (!read.id.empty()) knownTasks_.insert(read.title);
      } else {
        place = {titleOf.contains(read.taskID) ? titleOf.at(read.taskID) : read.taskID,
                 read.body.empty() ? "" : read.body[0]};
      }
      placeOf_[read.name] = place;
      if (files_.contains(place) && !twinned(place)) {
        side.doubled.push_back("two files of " + describe(place) + ": " + files_.at(place) + " and " + read.name);
      }
      if (!files_.contains(place)) files_[place] = read.name;
      merge(side.lines[place], read.body);
    }
    return side;
  }

  // After the last pass: both sides hold every line where it was written,
  // once, but for what a strategy overrode; nothing else; nothing twice.
  void checkEveryLine() {
    const Side local = localSide(), remote = serviceSide();
    for (const auto* side : {&local, &remote}) {
      const char* where = side == &local ? "in the folder" : "on the service";
      for (const auto& doubled : side->doubled) ADD_FAILURE() << doubled;
      std::map<Place, std::set<std::string>> expected;
      for (const auto& line : lines_) expected[line.place].insert(line.text);
      for (const auto& [place, lines] : side->lines) {
        std::map<std::string, int> count;
        for (const auto& line : lines) ++count[line];
        for (const auto& [line, n] : count) {
          if (n > 1 && !twinned(place)) ADD_FAILURE() << line << " is " << n << " times in " << describe(place) << " " << where;
          if (!expected[place].contains(line)) {
            ADD_FAILURE() << line << " is in " << describe(place) << " " << where << ", where nobody wrote it";
          }
        }
      }
      for (const auto& line : lines_) {
        if (line.overridden || line.reportedLost || holds(*side, line)) continue;
        ADD_FAILURE() << (line.user ? "the user's " : "the colleague's ") << line.text << " in " << describe(line.place)
                      << " is missing " << where;
      }
    }
    for (const auto& line : lines_) {
      if (line.overridden && holds(local, line) != holds(remote, line)) {
        ADD_FAILURE() << line.text << " in " << describe(line.place) << " is on one side only";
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
  // Per task, the places each side changed since both sides last agreed.
  std::map<std::string, std::set<std::string>> userChanged_, colleagueChanged_;
  // The folder's file of each place, as last read.
  std::map<Place, std::string> files_;
  // Tasks whose file carries the task's id.
  std::set<std::string> knownTasks_;
  std::map<std::string, std::string> ids_;  // task title -> id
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

// Seeds whose sequences lose lines or stop on conflicts only the user
// made where a read proves a version far from its write, where a change
// that adds a note is not settled part by part, where --keep-local leaves a
// colleague's note edit out of its file, where a strategy's warning names
// another file than the one it overrides, where a task or a note made twice
// is said by no pass that lived, where the pass takes a note it added for a
// colleague's change, where a new task whose pass was killed after its
// create conflicts later, or where a pass stops on a task only the
// colleague changed; and one that meets none of them.
INSTANTIATE_TEST_SUITE_P(Seeds, LocalSyncRandom,
                         testing::Values(RandomRun{Stamps::One, 8}, RandomRun{Stamps::One, 11},
                                         RandomRun{Stamps::One, 12}, RandomRun{Stamps::One, 14},
                                         RandomRun{Stamps::One, 22}, RandomRun{Stamps::One, 37},
                                         RandomRun{Stamps::One, 40}, RandomRun{Stamps::Two, 1},
                                         RandomRun{Stamps::Two, 3}, RandomRun{Stamps::Two, 7},
                                         RandomRun{Stamps::Two, 12}, RandomRun{Stamps::Two, 14},
                                         RandomRun{Stamps::Two, 16}, RandomRun{Stamps::Two, 19},
                                         RandomRun{Stamps::Two, 30}, RandomRun{Stamps::Two, 31},
                                         RandomRun{Stamps::Two, 33}, RandomRun{Stamps::Two, 37},
                                         RandomRun{Stamps::Two, 199},
                                         RandomRun{Stamps::Second, 1}, RandomRun{Stamps::Second, 4},
                                         RandomRun{Stamps::Second, 5}, RandomRun{Stamps::Second, 13},
                                         RandomRun{Stamps::Second, 14}, RandomRun{Stamps::Second, 16},
                                         RandomRun{Stamps::Second, 18}, RandomRun{Stamps::Second, 20},
                                         RandomRun{Stamps::Second, 21}, RandomRun{Stamps::Second, 22},
                                         RandomRun{Stamps::Second, 24}, RandomRun{Stamps::Second, 39},
                                         RandomRun{Stamps::Second, 339}),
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
