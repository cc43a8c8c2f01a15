// A small stateful task service on top of the fake service, for the local
// sync runs: tasks and notes live in memory, creations and updates change
// them and their updated_at, and the remote-change query answers from them.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/fake_service.h"

namespace e2e {

class SyncService {
 public:
  using Json = nlohmann::json;

  explicit SyncService(testing_support::FakeService& service) : service_(service) {
    using testing_support::RecordedRequest;
    using testing_support::Reply;
    service.on("GET", "/api/v1/todolist").respond([this](const RecordedRequest& r) {
      if (auto early = arrived(r)) return *early;
      return answered(r, [this] {
        std::lock_guard lock(mu_);
        Json items = Json::array();
        for (const auto& id : order_) items.push_back(tasks_.at(id));
        return Reply::json(200, Json{{"items", items}}.dump());
      }());
    });
    service.onPrefix("GET", "/api/v1/todolist/").respond([this](const RecordedRequest& r) {
      if (auto early = arrived(r)) return *early;
      return answered(r, [this, &r] {
        std::lock_guard lock(mu_);
        auto it = tasks_.find(r.path.substr(std::string("/api/v1/todolist/").size()));
        if (it == tasks_.end()) return Reply::json(404, R"({"error":"not found"})");
        return Reply::json(200, it->second.dump());
      }());
    });
    service.on("POST", "/api/v1/todolist/query").respond([this](const RecordedRequest& r) {
      if (auto early = arrived(r)) return *early;
      return answered(r, query(r));
    });
    service.on("POST", "/api/v1/todolist").respond([this](const RecordedRequest& r) {
      if (auto early = arrived(r)) return *early;
      return answered(r, create(r));
    });
    service.onPrefix("POST", "/api/v1/todolist/").respond([this](const RecordedRequest& r) {
      if (auto early = arrived(r)) return *early;
      return answered(r, post(r));
    });
    service.onPrefix("GET", "/api/v1/resources/").respond([this](const RecordedRequest& r) {
      std::string id = r.path.substr(std::string("/api/v1/resources/").size());
      return Reply::json(200, Json{{"id", id}, {"presignedUrl", service_.url() + "/files/" + id + ".PNG?sig=1"}}.dump());
    });
    service.onPrefix("GET", "/files/").respond([](const RecordedRequest& r) { return Reply::text(200, "bytes of " + r.path); });
  }

  // The reply to a task creation, for tests that wrap the route.
  testing_support::Reply create(const testing_support::RecordedRequest& r) {
    std::lock_guard lock(mu_);
    Json body = Json::parse(r.body);
    const std::string created = now();
    const std::string updated = updateLag.load().count() > 0 ? at(service_.now() + updateLag.load()) : created;
    Json task = {{"id", newID()},
                 {"title", body.value("title", "")},
                 {"description", body.value("description", "")},
                 {"status", body.value("status", "todo")},
                 {"tags", body.value("tags", Json::array())},
                 {"created_at", created},
                 {"updated_at", updated},
                 {"notes", Json::array()}};
    order_.push_back(task["id"]);
    tasks_[task["id"]] = task;
    ++creates;
    return testing_support::Reply::json(201, task.dump());
  }

  // Adds a task as if made on the service earlier; returns its id.
  std::string add(const std::string& title, const std::string& description = "", Json notes = Json::array(),
                  std::string updatedAt = "2025-01-01T10:00:00Z") {
    std::lock_guard lock(mu_);
    std::string id = newID();
    tasks_[id] = {{"id", id},          {"title", title},          {"description", description},
                  {"status", "todo"},  {"tags", Json::array()},   {"created_at", "2025-01-01T09:00:00Z"},
                  {"updated_at", updatedAt}, {"notes", notes}};
    order_.push_back(id);
    return id;
  }

  // Removes a task as if someone deleted it on the service; returns it.
  Json remove(const std::string& id) {
    std::lock_guard lock(mu_);
    Json gone = tasks_[id];
    tasks_.erase(id);
    std::erase(order_, id);
    return gone;
  }

  // Puts a removed task back under its id, as an undo on the service does.
  void restore(const Json& task) {
    std::lock_guard lock(mu_);
    tasks_[task["id"]] = task;
    order_.push_back(task["id"]);
  }

  // Sets a field of a task as if someone changed it on the service now.
  void set(const std::string& id, const std::string& key, const Json& value) {
    std::lock_guard lock(mu_);
    tasks_[id][key] = value;
    tasks_[id]["updated_at"] = now();
  }

  // Sets the content of a task's note as if someone changed it on the
  // service now.
  void setNote(const std::string& id, std::size_t index, const std::string& content) {
    std::lock_guard lock(mu_);
    const std::string changed = now();
    Json& note = tasks_.at(id)["notes"].at(index);
    note["content"] = content;
    note["updated_at"] = changed;
    tasks_[id]["updated_at"] = changed;
  }

  // Deletes a task's note as if someone removed it on the service now.
  void removeNote(const std::string& id, std::size_t index) {
    std::lock_guard lock(mu_);
    Json& notes = tasks_.at(id)["notes"];
    notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(index));
    tasks_[id]["updated_at"] = now();
  }

  // Tasks with this title.
  std::size_t countTitled(const std::string& title) {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& [id, task] : tasks_) n += task["title"] == title;
    return n;
  }

  // Notes of a task.
  std::size_t noteCount(const std::string& id) {
    std::lock_guard lock(mu_);
    return tasks_.at(id)["notes"].size();
  }

  // Changes a task as if someone edited it on the service now.
  void edit(const std::string& id, const std::string& title) {
    std::lock_guard lock(mu_);
    tasks_[id]["title"] = title;
    tasks_[id]["updated_at"] = now();
  }

  Json task(const std::string& id) {
    std::lock_guard lock(mu_);
    return tasks_.at(id);
  }

  // Sets a field of a task as a service does that dates a change before it
  // can be read (its transaction's start, a replica behind): stamped `lag`
  // before now on the service's clock, and read by no one until reveal().
  void setUnseen(const std::string& id, const std::string& key, const Json& value, std::chrono::milliseconds lag) {
    std::lock_guard lock(mu_);
    Json& later = unseen_[id] = tasks_.at(id);
    later[key] = value;
    later["updated_at"] = at(service_.now() - lag);
  }

  // Makes the changes set by setUnseen readable.
  void reveal() {
    std::lock_guard lock(mu_);
    for (auto& [id, task] : unseen_) tasks_[id] = std::move(task);
    unseen_.clear();
  }

  std::size_t size() {
    std::lock_guard lock(mu_);
    return tasks_.size();
  }

  // Every task as the service holds it now, in the order they were made.
  std::vector<Json> all() {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    for (const auto& id : order_) out.push_back(tasks_.at(id));
    return out;
  }

  // Adds a note to a task as if someone wrote it on the service now; returns
  // its id.
  std::string addNote(const std::string& id, const std::string& content) {
    std::lock_guard lock(mu_);
    const std::string changed = now();
    Json note = {{"id", noteID(++notes_)}, {"task_id", id},          {"content", content},
                 {"created_at", changed},  {"updated_at", changed}};
    tasks_.at(id)["notes"].push_back(note);
    tasks_[id]["updated_at"] = changed;
    return note["id"];
  }

  // Sees each request to the task routes once the service has acted on it,
  // with the reply it made, before that reply goes out: a test may change the
  // reply (a gateway's 504 after the write went through), act meanwhile (a
  // colleague's save between two requests of a pass) or keep the reply back
  // until it has killed the pass. Set it before the first request; unset,
  // every reply goes as made.
  std::function<void(const testing_support::RecordedRequest&, testing_support::Reply&)> onReply;
  // Sees each request to the task routes before the service acts on it: a
  // colleague's save meanwhile is then what the request reads.
  std::function<void(const testing_support::RecordedRequest&)> onRequest;
  // Sees each request to the task routes after onRequest; a reply it gives
  // goes out instead of the service acting (a 500 from a service that
  // failed before it wrote anything).
  std::function<std::optional<testing_support::Reply>(const testing_support::RecordedRequest&)> refuse;

  static std::string noteID(int n) { return fmt::format("eeeeeeee-0000-4000-8000-{:012}", n); }

  std::atomic<int> creates = 0;
  // How much later than its created_at a new task's updated_at is stamped:
  // a service that reads its clock twice while it makes a task says that a
  // task nobody changed was changed after it was made.
  std::atomic<std::chrono::milliseconds> updateLag{std::chrono::milliseconds(0)};
  // How much later than a note's stamp its task's updated_at is, when a
  // note is added or changed: a service that reads its clock once for the
  // note and once more for its task.
  std::atomic<std::chrono::microseconds> noteTaskLag{std::chrono::microseconds(0)};

  // From now on every change is stamped with the whole second `second`
  // ("2026-01-02T03:04:05Z"), as a service does that keeps its times to the
  // second when every change falls in that one second.
  void stampEveryChangeAt(const std::string& second) {
    std::lock_guard lock(mu_);
    stampedAt_ = second;
  }

  // From now on the service's clock stands in the whole second it is in,
  // and every change is stamped with that second: a service that keeps its
  // times to the second, with every change of a stretch falling in that one
  // second. Its replies are dated in that second too, so no outcome depends
  // on how long the test runs on this machine's clock; a clock offset moves
  // the second on.
  void stampEveryChangeInThisSecond() {
    const auto second = std::chrono::floor<std::chrono::seconds>(service_.now());
    service_.stopClockAt(second);
    stampEveryChangeAt(at(second).substr(0, 19) + "Z");
  }

  // From now on every change is stamped with the whole second it is made
  // in, as a service does that keeps its times to the second.
  std::atomic<bool> wholeSeconds = false;

  // The whole second the fake's clock is in now, written as such a service
  // writes it.
  std::string wholeSecondNow() const {
    const std::string t = at(service_.now());
    return t.substr(0, 19) + "Z";
  }

 private:
  // Times with a fraction, as the service sends them: the engine cuts them
  // to whole seconds in files and compares them parsed. Read from the fake's
  // own clock, which a test may set apart from this machine's.
  std::string now() const { return stampOf(service_.now()); }

  // A change's stamp at `clock`, as the service is set to write it.
  std::string stampOf(std::chrono::system_clock::time_point clock) const {
    if (!stampedAt_.empty()) return stampedAt_;
    if (wholeSeconds) return at(clock).substr(0, 19) + "Z";
    return at(clock);
  }

  // The same to the microsecond.
  static std::string atMicros(std::chrono::system_clock::time_point t) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return at(t).substr(0, 19) + fmt::format(".{:06}Z", us % 1000000);
  }

  static std::string at(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = ms / 1000;
    std::tm utc{};
    ::gmtime_r(&secs, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
  }

  std::string newID() { return fmt::format("aaaaaaaa-0000-4000-8000-{:012}", ++next_); }

  // "2026-03-01T09:00:00+02:00" as "2026-03-01T07:00:00.000Z".
  static std::string inUTC(const std::string& rfc3339) {
    std::tm tm{};
    const char* rest = ::strptime(rfc3339.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    long long secs = static_cast<long long>(::timegm(&tm));
    while (rest && (*rest == '.' || (*rest >= '0' && *rest <= '9'))) ++rest;
    if (rest && (*rest == '+' || *rest == '-')) {
      const int sign = *rest == '-' ? -1 : 1;
      secs -= sign * (std::stoi(std::string(rest + 1, 2)) * 3600 + std::stoi(std::string(rest + 4, 2)) * 60);
    }
    return at(std::chrono::system_clock::time_point(std::chrono::seconds(secs)));
  }

  static long long millis(const std::string& rfc3339) {
    std::tm tm{};
    ::strptime(rfc3339.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    long long ms = static_cast<long long>(::timegm(&tm)) * 1000;
    if (rfc3339.size() > 20 && rfc3339[19] == '.') ms += std::stoi(rfc3339.substr(20, 3));
    return ms;
  }

  testing_support::Reply query(const testing_support::RecordedRequest& r) {
    std::lock_guard lock(mu_);
    Json body = Json::parse(r.body);
    std::string q = body["query"];
    std::string since = q.substr(q.find('\'') + 1, 20);
    // "updated_at > 'T'" or "created_at >= 'T'".
    const bool byCreation = q.starts_with("created_at >= ");
    std::vector<Json> changed;
    for (const auto& id : order_) {
      if (byCreation ? millis(tasks_[id]["created_at"]) >= millis(since)
                     : millis(tasks_[id]["updated_at"]) > millis(since)) {
        changed.push_back(tasks_[id]);
      }
    }
    std::size_t page = body.value("page", 1), size = body.value("pageSize", 1000);
    Json data = Json::array();
    for (std::size_t i = (page - 1) * size; i < changed.size() && i < page * size; ++i) data.push_back(changed[i]);
    std::size_t pages = (changed.size() + size - 1) / size;
    return testing_support::Reply::json(200, Json{{"data", data},
                                                  {"total", changed.size()},
                                                  {"page", page},
                                                  {"pageSize", size},
                                                  {"totalPages", pages}}
                                                 .dump());
  }

 public:
  // The reply to a change of a task or a note, for tests that wrap the route.
  testing_support::Reply post(const testing_support::RecordedRequest& r) {
    std::lock_guard lock(mu_);
    std::string rest = r.path.substr(std::string("/api/v1/todolist/").size());
    std::string id = rest.substr(0, rest.find('/'));
    if (!tasks_.contains(id)) return testing_support::Reply::json(404, R"({"error":"not found"})");
    Json& task = tasks_[id];
    Json body = Json::parse(r.body);
    if (rest == id) {
      for (const char* key : {"title", "description", "status", "tags"}) {
        if (body.contains(key)) task[key] = body[key];
      }
      // Kept in the service's own spelling of an instant, not as sent.
      if (body.contains("deadline")) task["deadline"] = inUTC(body["deadline"]);
      task["updated_at"] = now();
      return testing_support::Reply::json(200, task.dump());
    }
    // A note's change is its task's change, at the same moment, unless the
    // task's stamp is read a moment later (noteTaskLag).
    const auto clock = service_.now();
    const std::string at = stampOf(clock);
    const std::string taskAt = noteTaskLag.load().count() > 0 ? atMicros(clock + noteTaskLag.load()) : at;
    if (rest == id + "/notes") {
      Json note = {{"id", noteID(++notes_)}, {"task_id", id}, {"content", body["content"]},
                   {"created_at", at},       {"updated_at", at}};
      task["notes"].push_back(note);
      task["updated_at"] = taskAt;
      return testing_support::Reply::json(201, note.dump());
    }
    std::string noteID = rest.substr(rest.rfind('/') + 1);
    for (auto& note : task["notes"]) {
      if (note["id"] == noteID) {
        note["content"] = body["content"];
        note["updated_at"] = at;
        task["updated_at"] = taskAt;
        return testing_support::Reply::json(200, note.dump());
      }
    }
    return testing_support::Reply::json(404, R"({"error":"not found"})");
  }

 private:
  // The reply of a request the service turns away before acting on it.
  std::optional<testing_support::Reply> arrived(const testing_support::RecordedRequest& r) {
    if (onRequest) onRequest(r);
    if (refuse) return refuse(r);
    return std::nullopt;
  }

  testing_support::Reply answered(const testing_support::RecordedRequest& r, testing_support::Reply reply) {
    if (onReply) onReply(r, reply);
    return reply;
  }

  testing_support::FakeService& service_;
  std::mutex mu_;
  std::map<std::string, Json> tasks_;
  std::vector<std::string> order_;
  std::map<std::string, Json> unseen_;  // changes not readable yet, by task
  std::string stampedAt_;               // every change's stamp, when set
  int next_ = 0;
  int notes_ = 0;
};

}  // namespace e2e
