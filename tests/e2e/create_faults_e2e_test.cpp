// Creates that meet a lost reply: a service that acts on a request and then
// drops the reused connection without answering, and a run killed while the
// service holds the reply of a request it has acted on. After a rerun the
// service holds exactly one of each record and nothing is missing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "api/time.h"
#include "e2e/context_files.h"
#include "e2e/read_back_states.h"
#include "e2e/service_run.h"
#include "e2e/sync_service.h"
#include "support/background_qv.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/host_front.h"
#include "support/hosts_file.h"
#include "support/object_store.h"
#include "support/reply_dropper.h"
#include "support/resource_backend.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace create_faults_e2e_test {

using Json = nlohmann::json;
using testing_support::RecordedRequest;
using testing_support::Reply;

std::string api(const std::string& path) { return "/api/v1" + path; }

bool isWrite(std::string_view method) { return method == "POST" || method == "PATCH"; }

// Holds the reply of one chosen request after the service has acted on it,
// until the test lets it go (or a generous bound passes).
class Gate {
 public:
  // Counts the requests `hold` is offered; the `which`-th one (from 1) waits.
  void arm(int which) {
    std::lock_guard lock(mu_);
    which_ = which;
    seen_ = 0;
    reached_ = released_ = false;
  }
  void hold() {
    std::unique_lock lock(mu_);
    if (++seen_ != which_) return;
    reached_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
  }
  bool reached() {
    std::lock_guard lock(mu_);
    return reached_;
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    which_ = 0;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int which_ = 0;
  int seen_ = 0;
  bool reached_ = false;
  bool released_ = false;
};

// A migration target with memory for accounts and tasks: creates, updates,
// metadata keys, notes and links change what its lists return.
class MigrationTarget {
 public:
  explicit MigrationTarget(testing_support::FakeService& service) : service_(service) {
    service.on("GET", api("/account")).respond([this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      Json list = Json::array();
      for (const auto& id : accountOrder_) list.push_back(accounts_.at(id));
      return Reply::json(200, Json{{"accounts", list}}.dump());
    });
    service.on("POST", api("/account")).respond([this](const RecordedRequest& r) {
      Json body = Json::parse(r.body);
      std::string id;
      {
        std::lock_guard lock(mu_);
        id = "ta" + std::to_string(++next_) + "-0000-4000-8000-000000000000";
        accounts_[id] = {{"id", id}, {"name", body.value("name", "")}, {"metadata", body.value("metadata", Json::object())}};
        accountOrder_.push_back(id);
      }
      acted("create account");
      return Reply::json(200, Json{{"id", id}}.dump());
    });
    service.on("GET", api("/todolist")).respond([this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      Json items = Json::array();
      for (const auto& id : taskOrder_) items.push_back(tasks_.at(id));
      return Reply::json(200, Json{{"items", items}}.dump());
    });
    service.on("POST", api("/todolist")).respond([this](const RecordedRequest& r) {
      if (auto refused = failing("create task")) return *refused;
      Json body = Json::parse(r.body);
      std::string id;
      {
        std::lock_guard lock(mu_);
        id = "tt" + std::to_string(++next_) + "-0000-4000-8000-000000000000";
        tasks_[id] = {{"id", id},
                      {"title", body.value("title", "")},
                      {"description", body.value("description", "")},
                      {"metadata", Json::object()},
                      {"notes", Json::array()},
                      {"linkedToIds", Json::array()},
                      {"created_at", now()}};
        taskOrder_.push_back(id);
      }
      acted("create task");
      return Reply::json(200, Json{{"id", id}}.dump());
    });
    service.onPrefix("POST", api("/todolist/")).respond([this](const RecordedRequest& r) {
      return change(r, [&](Json& task, const std::string& rest, const Json& body) {
        if (rest == "/notes") {
          task["notes"].push_back({{"id", "n" + std::to_string(++next_)}, {"content", body.value("content", "")}});
        } else if (rest == "/linked-items") {
          for (const auto& id : body["linkedItemIds"]) {
            if (std::find(task["linkedToIds"].begin(), task["linkedToIds"].end(), id) == task["linkedToIds"].end()) {
              task["linkedToIds"].push_back(id);
            }
          }
        } else {
          for (const char* key : {"kickoff", "deadline"}) {
            if (body.contains(key)) task[key] = body[key];
          }
        }
      });
    });
    service.onPrefix("PATCH", api("/todolist/")).respond([this](const RecordedRequest& r) {
      return change(r, [](Json& task, const std::string&, const Json& body) {
        task["metadata"][body.value("key", "")] = body["value"];
      });
    });
    holdBoardsQueriesAndResources();
  }

  // Boards, saved queries and resources: each create made, and each marker
  // set, on the service's clock. Resource bytes go to a store of its own.
  void holdBoardsQueriesAndResources() {
    testing_support::ObjectStore& store = store_;
    service_.on("GET", api("/kanban/boards")).respond([this](const RecordedRequest&) {
      return Reply::json(200, Json{{"owned_boards", listOf(boards_)}, {"shared_boards", Json::array()}}.dump());
    });
    service_.on("POST", api("/kanban/boards")).respond([this](const RecordedRequest& r) {
      Json body = Json::parse(r.body);
      body["metadata"] = Json::object();
      return made(boards_, "to", std::move(body), "created_at", "create board");
    });
    service_.onPrefix("PUT", api("/kanban/boards/")).respond([this](const RecordedRequest& r) {
      return marked(boards_, r, api("/kanban/boards/"), "mark board");
    });
    service_.on("GET", api("/saved-queries")).respond([this](const RecordedRequest&) {
      return Reply::json(200, Json{{"saved_queries", listOf(queries_)}}.dump());
    });
    service_.on("POST", api("/saved-queries")).respond([this](const RecordedRequest& r) {
      Json body = Json::parse(r.body);
      body["metadata"] = Json::object();
      return made(queries_, "tq", std::move(body), "created_at", "create query");
    });
    service_.onPrefix("PUT", api("/saved-queries/")).respond([this](const RecordedRequest& r) {
      return marked(queries_, r, api("/saved-queries/"), "mark query");
    });
    // Unconfirmed records are listed too, as some services do.
    service_.on("GET", api("/resources")).respond([this](const RecordedRequest& r) {
      const auto page = std::stoul(r.queryParam("page").value_or("1"));
      const auto limit = std::stoul(r.queryParam("limit").value_or("50"));
      Json all = listOf(resources_);
      Json slice = Json::array();
      for (std::size_t i = (page - 1) * limit; i < all.size() && i < page * limit; ++i) slice.push_back(all[i]);
      return Reply::json(200, Json{{"resources", slice},
                                   {"total", all.size()},
                                   {"page", page},
                                   {"limit", limit},
                                   {"totalPages", (all.size() + limit - 1) / limit}}
                                  .dump());
    });
    service_.on("POST", api("/resources/upload")).respond([this, &store](const RecordedRequest& r) {
      Json body = Json::parse(r.body);
      body["confirmed"] = false;
      body.erase("uploadMethod");
      Reply reply = made(resources_, "tr", std::move(body), "createdAt", "");
      Json id = Json::parse(reply.body)["id"];
      acted("prepare resource");
      return Reply::json(200, Json{{"resource", {{"id", id}}}, {"uploadUrl", store.presignedURL("/dst/" + id.get<std::string>())}}
                                  .dump());
    });
    // A confirmed record says when its upload was completed and that its
    // processing is past "pending"; one not yet confirmed says its state, and
    // its time only where the service stamps it at prepare.
    service_.onPrefix("GET", api("/resources/")).respond([this, &store](const RecordedRequest& r) {
      std::string id = r.path.substr(api("/resources/").size());
      Json reply = {{"id", id}, {"presignedUrl", store.presignedURL("/dst/" + id)}};
      std::lock_guard lock(mu_);
      if (auto found = resources_.byID.find(id); found != resources_.byID.end()) {
        const bool confirmed = found->second.value("confirmed", false);
        if (!confirmed) {
          reply["processingStatus"] = unconfirmedState_;
        } else if (confirmedState_) {
          reply["processingStatus"] = *confirmedState_;
        }
        if (confirmed || stampedAtPrepare_) reply["uploadedAt"] = found->second["createdAt"];
      }
      return Reply::json(200, reply.dump());
    });
    // A second confirm is refused, as services do.
    service_.onPrefix("POST", api("/resources/")).respond([this](const RecordedRequest& r) {
      {
        std::lock_guard lock(mu_);
        std::string id = r.path.substr(api("/resources/").size());
        id = id.substr(0, id.find('/'));
        auto found = resources_.byID.find(id);
        if (found != resources_.byID.end() && found->second.value("confirmed", false)) {
          return Reply::json(409, R"({"message":"upload already confirmed"})");
        }
      }
      return changeResource(r, "confirm resource", [](Json& resource, const std::string&, const Json&) {
        resource["confirmed"] = true;
      });
    });
    service_.onPrefix("PATCH", api("/resources/")).respond([this](const RecordedRequest& r) {
      return changeResource(r, "change resource", [](Json& resource, const std::string& rest, const Json& body) {
        if (rest == "/metadata") resource["metadata"] = body["metadata"];
        if (rest == "/tags") resource["tags"] = body["tags"];
        if (rest == "/entity") resource["entityLinks"].push_back(body);
      });
    });
  }

  // A task someone made on the target, as the service would list it; its ID.
  std::string addTask(const std::string& title, const std::string& description) {
    std::lock_guard lock(mu_);
    std::string id = "tu" + std::to_string(++next_) + "-0000-4000-8000-000000000000";
    tasks_[id] = {{"id", id},          {"title", title},         {"description", description},
                  {"metadata", Json::object()}, {"notes", Json::array()}, {"linkedToIds", Json::array()},
                  {"created_at", now()}};
    taskOrder_.push_back(id);
    return id;
  }

  // The next request that would make `what` happen is refused with `status`
  // instead, and nothing happens.
  void failOnce(const std::string& what, int status = 500) {
    std::lock_guard lock(mu_);
    failOnce_ = what;
    failStatus_ = status;
  }

  // An unconfirmed resource reads back in this state, stamped with its time
  // of prepare as if uploaded.
  void reportUnconfirmedAs(std::string state) {
    std::lock_guard lock(mu_);
    unconfirmedState_ = std::move(state);
    stampedAtPrepare_ = true;
  }

  // A confirmed resource reads back in this state; none: it names no state.
  void reportConfirmedAs(std::optional<std::string> state) {
    std::lock_guard lock(mu_);
    confirmedState_ = std::move(state);
  }

  // Removes a resource, as its owner may on the target.
  void removeResource(const std::string& id) {
    std::lock_guard lock(mu_);
    resources_.byID.erase(id);
    std::erase(resources_.order, id);
  }

  // Called after each change, before its reply: where a test holds it.
  std::function<void(const std::string& what)> afterAct;
  // Called before a change to a resource is made (or refused, as failOnce
  // asks): where a test holds a request the target has not acted on.
  std::function<void(const std::string& what)> beforeAct;

  Json accounts() const {
    std::lock_guard lock(mu_);
    Json list = Json::array();
    for (const auto& id : accountOrder_) list.push_back(accounts_.at(id));
    return list;
  }
  Json tasks() const {
    std::lock_guard lock(mu_);
    Json list = Json::array();
    for (const auto& id : taskOrder_) list.push_back(tasks_.at(id));
    return list;
  }
  // Where the copies' bytes are kept.
  testing_support::ObjectStore& store() { return store_; }
  Json boards() const { return listOf(boards_); }
  Json queries() const { return listOf(queries_); }
  Json resources() const { return listOf(resources_); }

 private:
  // Records of one kind in the order they were made.
  struct Records {
    std::map<std::string, Json> byID;
    std::vector<std::string> order;
  };

  std::string now() const {
    return api::Time::FromUTC(std::chrono::floor<std::chrono::seconds>(service_.now())).Format();
  }

  Json listOf(const Records& records) const {
    std::lock_guard lock(mu_);
    Json list = Json::array();
    for (const auto& id : records.order) list.push_back(records.byID.at(id));
    return list;
  }

  // A refusal, without acting, when a test asked for one instead of `what`.
  std::optional<Reply> failing(const std::string& what) {
    std::lock_guard lock(mu_);
    if (what.empty() || failOnce_ != what) return std::nullopt;
    failOnce_.clear();
    return Reply::json(failStatus_, R"({"message":"not now"})");
  }

  Reply made(Records& records, const std::string& prefix, Json record, const char* dated, const std::string& what) {
    if (auto refused = failing(what)) return *refused;
    std::string id;
    {
      std::lock_guard lock(mu_);
      id = prefix + std::to_string(++next_) + "-0000-4000-8000-000000000000";
      record["id"] = id;
      record[dated] = now();
      records.byID[id] = std::move(record);
      records.order.push_back(id);
    }
    if (!what.empty()) acted(what);
    return Reply::json(200, Json{{"id", id}}.dump());
  }

  Reply marked(Records& records, const RecordedRequest& r, const std::string& prefix, const std::string& what) {
    if (auto refused = failing(what)) return *refused;
    std::string id = r.path.substr(prefix.size());
    {
      std::lock_guard lock(mu_);
      auto record = records.byID.find(id);
      if (record == records.byID.end()) return Reply::json(404, R"({"message":"no such record"})");
      Json body = Json::parse(r.body);
      if (body.contains("metadata")) record->second["metadata"] = body["metadata"];
    }
    acted(what);
    return Reply::json(200, Json{{"id", id}}.dump());
  }

  template <typename Apply>
  Reply changeResource(const RecordedRequest& r, std::string what, Apply apply) {
    std::string rest = r.path.substr(api("/resources/").size());
    std::string id = rest.substr(0, rest.find('/'));
    rest = rest.substr(id.size());
    if (rest == "/metadata") what = "mark resource";
    if (beforeAct) beforeAct(what);
    if (auto refused = failing(what)) return *refused;
    {
      std::lock_guard lock(mu_);
      auto resource = resources_.byID.find(id);
      if (resource == resources_.byID.end()) return Reply::json(404, R"({"message":"no such resource"})");
      if (!resource->second.contains("entityLinks")) resource->second["entityLinks"] = Json::array();
      apply(resource->second, rest, Json::parse(r.body.empty() ? "{}" : r.body));
    }
    acted(what);
    return Reply::json(200, "{}");
  }

  void acted(const std::string& what) {
    if (afterAct) afterAct(what);
  }

  template <typename Apply>
  Reply change(const RecordedRequest& r, Apply apply) {
    std::string rest = r.path.substr(api("/todolist/").size());
    std::string id = rest.substr(0, rest.find('/'));
    rest = rest.substr(id.size());
    {
      std::lock_guard lock(mu_);
      auto task = tasks_.find(id);
      if (task == tasks_.end()) return Reply::json(404, R"({"message":"no such task"})");
      apply(task->second, rest, Json::parse(r.body.empty() ? "{}" : r.body));
    }
    acted("change task");
    return Reply::json(200, "{}");
  }

  testing_support::FakeService& service_;
  testing_support::ObjectStore store_;
  mutable std::mutex mu_;
  int next_ = 0;
  std::string failOnce_;
  int failStatus_ = 500;
  std::string unconfirmedState_ = "pending";
  bool stampedAtPrepare_ = false;
  std::optional<std::string> confirmedState_ = "ready";
  Records boards_;
  Records queries_;
  Records resources_;
  std::map<std::string, Json> accounts_;
  std::vector<std::string> accountOrder_;
  std::map<std::string, Json> tasks_;
  std::vector<std::string> taskOrder_;
};

const std::string SA1 = "5a000001-0000-4000-8000-000000000001";
const std::string SA2 = "5a000002-0000-4000-8000-000000000002";
const std::string ST1 = "57000001-0000-4000-8000-000000000001";
const std::string ST2 = "57000002-0000-4000-8000-000000000002";
const std::string ST3 = "57000003-0000-4000-8000-000000000003";
const std::string SO1 = "b0000001-0000-4000-8000-000000000001";
const std::string SQ1 = "q0000001-0000-4000-8000-000000000001";
const std::string SR1 = "58000001-0000-4000-8000-000000000001";

class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    source.on("GET", api("/account"))
        .replyJSON(200, R"({"accounts":[{"id":")" + SA1 + R"(","name":"Cash"},{"id":")" + SA2 + R"(","name":"Bank"}]})");
    source.on("GET", api("/todolist"))
        .replyJSON(200, R"({"items":[)"
                        R"({"id":")" + ST1 + R"(","title":"First","kickoff":"2025-03-01T09:00:00Z","metadata":{"cwd":"/x"},)"
                        R"("notes":[{"id":"n1","content":"one"},{"id":"n2","content":"two"}],"linkedToIds":[")" + ST2 + R"("]},)"
                        R"({"id":")" + ST2 + R"(","title":"Second","notes":[{"id":"n3","content":"three"}],)"
                        R"("linkedToIds":[")" + ST1 + R"(",")" + ST3 + R"("]},)"
                        R"({"id":")" + ST3 + R"(","title":"Third"}]})");
    source.on("GET", api("/kanban/boards"))
        .replyJSON(200, R"({"owned_boards":[{"id":")" + SO1 + R"(","name":"Main","board_type":"private",)"
                        R"("columns":[{"id":"c1","name":"Todo","order":1,"query":"status:todo"}]}],"shared_boards":[]})");
    source.on("GET", api("/saved-queries"))
        .replyJSON(200, R"({"saved_queries":[{"id":")" + SQ1 + R"(","name":"Open","query_string":"status:todo"}]})");
    sourceStore.put("/src/a.txt", "hello");
    source.on("GET", api("/resources"))
        .replyJSON(200, R"({"resources":[{"id":")" + SR1 + R"(","originalName":"a.txt","mimeType":"text/plain",)"
                        R"("fileSize":5,"tags":["t"],"path":"/docs"}],"total":1,"page":1,"totalPages":1})");
    source.on("GET", api("/resources/" + SR1))
        .replyJSON(200, R"({"id":")" + SR1 + R"(","presignedUrl":")" + sourceStore.presignedURL("/src/a.txt") + R"("})");
  }

  void useTarget(const std::string& url) {
    config::Config cfg;
    cfg.current_context = "src";
    cfg.contexts = {e2e::named("src", source.url(), "", "src-key"), e2e::named("dst", url, "", "dst-key")};
    e2e::writeConfig(home, cfg);
  }

  static std::vector<std::string> args() {
    return {"migrate", "--from", "src", "--to", "dst", "--entities", "accounts,tasks,boards,saved-queries,resources"};
  }

  // Kills the held run and lets the service answer what it held.
  static void killHeld(testing_support::BackgroundQv& run, Gate& gate) {
    run.signal(SIGKILL);
    gate.release();
    run.wait();
  }

  // A run to `copies` killed once the service has acted on `holdAt` and holds
  // its reply.
  void killAt(const std::string& holdAt, MigrationTarget& copies, Gate& gate,
              const testing_support::HostsFile* hosts = nullptr) {
    copies.afterAct = [&](const std::string& what) {
      if (what == holdAt) gate.hold();
    };
    gate.arm(1);
    testing_support::RunOptions options;
    options.home = &home;
    testing_support::BackgroundQv run(args(), hosts != nullptr ? hosts->around(options) : options);
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); }));
    killHeld(run, gate);
    copies.afterAct = nullptr;
  }

  // Kills the held run, lets the service answer, and reruns: the rerun ends
  // well with every record copied once.
  void killThenRerun(testing_support::BackgroundQv& run, Gate& gate, const MigrationTarget& copies) {
    killHeld(run, gate);
    auto rerun = e2e::runIn(home, args());
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    expectComplete(copies);
  }

  // Exactly one copy of every source record, each with everything it
  // carries.
  static void expectComplete(const MigrationTarget& state) {
    Json accounts = state.accounts();
    std::multiset<std::string> accountSources;
    for (const auto& a : accounts) accountSources.insert(a["metadata"].value("source_id", ""));
    EXPECT_EQ(accountSources, (std::multiset<std::string>{SA1, SA2})) << accounts.dump();

    Json tasks = state.tasks();
    std::map<std::string, Json> bySource;
    for (const auto& t : tasks) {
      std::string sourceID = t["metadata"].value("source_id", "");
      EXPECT_FALSE(bySource.contains(sourceID)) << "two copies of " << sourceID << ": " << tasks.dump();
      bySource[sourceID] = t;
    }
    ASSERT_EQ(bySource.size(), 3u) << tasks.dump();
    auto copyOf = [&](const std::string& s) { return bySource.at(s)["id"].get<std::string>(); };
    auto notes = [&](const std::string& s) {
      std::multiset<std::string> out;
      for (const auto& n : bySource.at(s)["notes"]) out.insert(n["content"].get<std::string>());
      return out;
    };
    auto links = [&](const std::string& s) {
      std::set<std::string> out;
      for (const auto& l : bySource.at(s)["linkedToIds"]) out.insert(l.get<std::string>());
      return out;
    };
    EXPECT_EQ(notes(ST1), (std::multiset<std::string>{"one", "two"}));
    EXPECT_EQ(notes(ST2), (std::multiset<std::string>{"three"}));
    EXPECT_EQ(notes(ST3), std::multiset<std::string>{});
    EXPECT_EQ(links(ST1), (std::set<std::string>{copyOf(ST2)}));
    EXPECT_EQ(links(ST2), (std::set<std::string>{copyOf(ST1), copyOf(ST3)}));
    EXPECT_EQ(bySource.at(ST1).value("kickoff", ""), "2025-03-01T09:00:00Z");
    EXPECT_EQ(bySource.at(ST1)["metadata"].value("cwd", ""), "/x");
    for (const auto& [s, t] : bySource) EXPECT_TRUE(t["metadata"].contains("migrated_at")) << s;

    // One marked and finished copy of the board and of the query.
    for (const auto& [kind, records, sourceID] :
         {std::tuple{"board", state.boards(), SO1}, std::tuple{"query", state.queries(), SQ1}}) {
      ASSERT_EQ(records.size(), 1u) << kind << ": " << records.dump();
      EXPECT_EQ(records[0]["metadata"].value("source_id", ""), sourceID) << kind;
      EXPECT_TRUE(records[0]["metadata"].contains("migrated_at")) << kind;
    }
    // One confirmed copy of the resource, marked, tagged and finished. An
    // upload that never arrived leaves an unconfirmed record, which holds no
    // file.
    Json confirmed = Json::array();
    for (const auto& r : state.resources()) {
      if (r.value("confirmed", false)) confirmed.push_back(r);
    }
    ASSERT_EQ(confirmed.size(), 1u) << state.resources().dump();
    EXPECT_EQ(confirmed[0]["metadata"].value("source_id", ""), SR1);
    EXPECT_TRUE(confirmed[0]["metadata"].contains("migrated_at"));
    EXPECT_EQ(confirmed[0].value("tags", Json::array()), Json::array({"t"}));
  }

  testing_support::TempHome home;
  testing_support::FakeService source;
  testing_support::ObjectStore sourceStore;
  testing_support::FakeService target;
  MigrationTarget state{target};
};

// Every write meets a service that acts and then drops the reused connection
// unanswered: the run must not send any of them again.
TEST_F(Migration, CreatesWhoseRepliesAreDroppedOnAReusedConnectionAreNotSentTwice) {
  testing_support::ReplyDropper dropper(target.url(), [](std::string_view m, std::string_view) { return isWrite(m); });
  useTarget(dropper.url());
  auto first = e2e::runIn(home, args());
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  expectComplete(state);
  auto again = e2e::runIn(home, args());
  EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again);
  expectComplete(state);
}

// A run killed at each point after a record's copy exists, while the service
// holds the reply of what it just did; the rerun completes what the copy
// lacks and creates nothing twice. A task's own create request is left out:
// it cannot carry the marker, so a copy made just before a kill is one the
// rerun cannot know as a copy.
TEST_F(Migration, ARunKilledAfterAnyWriteIsCompletedByTheRerunWithoutDuplicates) {
  Gate gate;
  // Every other write, so the walk stays within a loaded machine's time
  // limit while still reaching each phase: creates, markers, follow-ups,
  // notes and links.
  for (int point = 1;; point += 2) {
    SCOPED_TRACE("killed at write " + std::to_string(point));
    // A fresh target for every point.
    testing_support::FakeService fresh;
    MigrationTarget copies(fresh);
    copies.afterAct = [&](const std::string& what) {
      if (what != "create task") gate.hold();
    };
    useTarget(fresh.url());
    gate.arm(point);
    testing_support::RunOptions options;
    options.home = &home;
    testing_support::BackgroundQv run(args(), options);
    ASSERT_TRUE(testing_support::eventually(
        [&] { return gate.reached() || run.out().find("=== Summary ===") != std::string::npos; }));
    if (!gate.reached()) {
      // The run passed every write unheld: each point has been tried.
      gate.release();
      EXPECT_EQ(run.wait().exitCode, 0);
      EXPECT_GT(point, 10);
      expectComplete(copies);
      break;
    }
    killThenRerun(run, gate, copies);
    if (HasFailure()) break;
  }
}

// A run killed while the service holds the reply to a task's create, before
// the copy can carry its marker: the rerun finds that copy and completes it
// instead of creating the task again.
TEST_F(Migration, ARunKilledWhileATaskCreateReplyIsHeldIsCompletedByTheRerunWithoutDuplicates) {
  Gate gate;
  for (int create = 1; create <= 3; ++create) {
    SCOPED_TRACE("killed at task create " + std::to_string(create));
    testing_support::FakeService fresh;
    MigrationTarget copies(fresh);
    copies.afterAct = [&](const std::string& what) {
      if (what == "create task") gate.hold();
    };
    useTarget(fresh.url());
    gate.arm(create);
    testing_support::RunOptions options;
    options.home = &home;
    testing_support::BackgroundQv run(args(), options);
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); }));
    killThenRerun(run, gate, copies);
    auto again = e2e::runIn(home, args());
    EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again);
    expectComplete(copies);
    if (HasFailure()) break;
  }
}

// A run killed while the service holds the reply of a create (or of a
// resource's confirm) before the copy carries its marker, for every kind
// whose create cannot carry the marker; and a task create held where the
// rerun meets the target's clock behind this machine's, or the target under
// another name. (Markers held after the service set them leave marked
// copies, which the walk over every write above covers.) The rerun
// completes the copy the killed run left instead of making a second one,
// and a run after it changes nothing.
TEST_F(Migration, ARunKilledBeforeACopyIsMarkedIsCompletedByTheRerunWithoutDuplicates) {
  struct Case {
    std::string holdAt;
    std::chrono::seconds targetClock{0};
    std::string rerunHost;  // another spelling of this machine for the rerun
  };
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  const Case cases[] = {
      {"create board"},
      {"create query"},
      {"prepare resource"},
      {"confirm resource"},
      {"create task", std::chrono::seconds(-3)},
      {"create task", std::chrono::seconds(0), "localhost"},
      {"create task", std::chrono::seconds(0), "127.1"},
      {"create task", std::chrono::seconds(0), "2130706433"},
      {"create task", std::chrono::seconds(0), "0.0.0.0"},
      {"prepare resource", std::chrono::seconds(0), host},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("held at " + c.holdAt + ", target clock " + std::to_string(c.targetClock.count()) + " s" +
                 (c.rerunHost.empty() ? "" : ", rerun to " + c.rerunHost));
    testing_support::FakeService fresh;
    fresh.setClockOffset(c.targetClock);
    MigrationTarget copies(fresh);
    useTarget(fresh.url());
    Gate gate;
    killAt(c.holdAt, copies, gate);
    ASSERT_FALSE(HasFatalFailure());
    if (!c.rerunHost.empty()) useTarget("http://" + c.rerunHost + ":" + std::to_string(fresh.port()));
    auto rerun = e2e::runIn(home, args());
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    expectComplete(copies);
    auto again = e2e::runIn(home, args());
    EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again);
    expectComplete(copies);
    if (HasFailure()) break;
  }
}

// The last release wrote its journal records without a key and matched them
// by what their address resolved to: a record it left under the loopback
// address is still found by a rerun through a name that resolves there.
TEST_F(Migration, ARecordTheLastReleaseLeftIsFoundThroughANameThatResolvesToItsAddress) {
  if (std::string why = testing_support::HostsFile::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Gate gate;
  useTarget(target.url());
  killAt("create task", state, gate);
  ASSERT_FALSE(HasFatalFailure());
  const std::string port = std::to_string(target.port());
  Json records = Json::parse(home.read(".config/qv/migrate-journal.json").value_or("[]"));
  ASSERT_FALSE(records.empty());
  for (Json& record : records) {
    record.erase("key");
    record["target"] = "http://loopback:" + port + "/api/v1";
  }
  home.write(".config/qv/migrate-journal.json", records.dump());
  testing_support::HostsFile hosts;
  hosts.answer("127.0.0.1 qv-target.test\n");
  useTarget("http://qv-target.test:" + port);
  testing_support::RunOptions options;
  options.home = &home;
  auto rerun = testing_support::runQv(args(), hosts.around(options));
  EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
  expectComplete(state);
}

// Two servers on this machine that only their address or their name tells
// apart: 127.0.0.2 and 127.0.0.3 on one port, and two names a test hosts
// file gives one address (under .localhost, or any two names), where a
// front answers each name as a server of its own. A run to the first is killed while a task's create reply is
// held; a clean run copies the same source to the second; the rerun to the
// first still finds the copy it left and makes no second one. So also for
// the record as the last release left it, without a key, matched then
// through what both names resolved to.
TEST_F(Migration, ARunToAnotherServerOnThisMachineLeavesTheKilledRunsRecordToItsRerun) {
  struct Case {
    std::string first, second;  // the two targets' hosts
    std::string front;          // the address both names resolve to; "" when each host is an address
    bool lastRelease;           // the killed run's record as the last release wrote it
  };
  const Case cases[] = {
      {"127.0.0.2", "127.0.0.3", "", false},
      {"a.localhost", "b.localhost", "127.0.0.1", false},
      {"a.test", "b.test", "127.0.0.2", true},
  };
  const std::string noNamespace = testing_support::HostsFile::Unavailable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " then " + c.second + (c.lastRelease ? ", recorded by the last release" : ""));
    if (!c.front.empty() && !noNamespace.empty()) continue;
    testing_support::FakeService firstService;
    testing_support::FakeService secondService;
    MigrationTarget first(firstService);
    MigrationTarget second(secondService);
    std::vector<std::unique_ptr<testing_support::HostFront>> fronts;
    std::optional<testing_support::HostsFile> hosts;
    if (c.front.empty()) {
      fronts = testing_support::FrontsOnOnePort(c.first, firstService.port(), c.second, secondService.port());
      ASSERT_EQ(fronts.size(), 2u);
    } else {
      fronts.push_back(std::make_unique<testing_support::HostFront>(
          c.front, 0, std::map<std::string, int>{{c.first, firstService.port()}, {c.second, secondService.port()}}));
      hosts.emplace();
      hosts->answer(c.front + " " + c.first + " " + c.second + "\n");
    }
    const std::string port = std::to_string(fronts[0]->port());
    auto runTo = [&](const std::string& host) {
      useTarget("http://" + host + ":" + port);
      testing_support::RunOptions options;
      options.home = &home;
      return testing_support::runQv(args(), hosts ? hosts->around(options) : options);
    };

    useTarget("http://" + c.first + ":" + port);
    Gate gate;
    killAt("create task", first, gate, hosts ? &*hosts : nullptr);
    ASSERT_FALSE(HasFatalFailure());
    if (c.lastRelease) {
      Json records = Json::parse(home.read(".config/qv/migrate-journal.json").value_or("[]"));
      ASSERT_FALSE(records.empty());
      for (Json& record : records) record.erase("key");
      home.write(".config/qv/migrate-journal.json", records.dump());
    }
    auto clean = runTo(c.second);
    EXPECT_EQ(clean.exitCode, 0) << testing::PrintToString(clean);
    expectComplete(second);
    auto rerun = runTo(c.first);
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    expectComplete(first);
    home.write(".config/qv/migrate-journal.json", "[]");
    if (HasFailure()) break;
  }
}

// A target whose Date is a valid date years away, while the records it
// makes carry its true time: dated by that Date, a creation on record would
// lie past the copy a killed run left, and a second copy be made. The date
// is said as a clock that cannot be read, and the copy is found by what it
// holds.
TEST_F(Migration, ATargetDateYearsAwayIsNotUsedSoARunKilledBeforeACopyIsMarkedLeavesNoSecondCopy) {
  testing_support::FakeService fresh;
  fresh.on("GET", api("/health")).reply(200, "", {{"Date", "Fri, 31 Dec 9999 23:59:59 GMT"}});
  MigrationTarget copies(fresh);
  useTarget(fresh.url());
  Gate gate;
  killAt("confirm resource", copies, gate);
  ASSERT_FALSE(HasFatalFailure());
  auto rerun = e2e::runIn(home, args());
  EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
  EXPECT_EQ(rerun.err, "Warning: the target's clock could not be read (the service's date is more than a year from "
                       "this machine's clock); a copy an interrupted run leaves is then recognised by its content "
                       "alone\n");
  expectComplete(copies);
  EXPECT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
}

// A marker the service fails to set fails its record (the run ends 1); the
// rerun marks the copy that exists instead of making another.
TEST_F(Migration, AMarkerThatFailsFailsItsRecordAndTheRerunMarksTheCopyWithoutASecond) {
  for (const std::string what : {"mark board", "mark query", "mark resource"}) {
    SCOPED_TRACE(what);
    testing_support::FakeService fresh;
    MigrationTarget copies(fresh);
    copies.failOnce(what);
    useTarget(fresh.url());
    auto first = e2e::runIn(home, args());
    EXPECT_EQ(first.exitCode, 1) << testing::PrintToString(first);
    EXPECT_EQ(first.err, "Error: 1 record failed to copy\n");
    EXPECT_NE(first.out.find("but its marker could not be set: API error: not now"), std::string::npos) << first.out;
    auto rerun = e2e::runIn(home, args());
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    expectComplete(copies);
    if (HasFailure()) break;
  }
}

// A creation left on record that no copy of the source's task answers: a
// create that failed, then a task of the same title someone made on the
// target; or a record whose copy ID names someone else's task. The rerun
// copies the source's task and leaves theirs alone, since it is not what the
// create sent.
TEST_F(Migration, ALeftOverRecordNeverAdoptsAnotherTask) {
  for (bool namedByID : {false, true}) {
    SCOPED_TRACE(namedByID ? "the record names their task by ID" : "their task has the same title");
    testing_support::FakeService fresh;
    MigrationTarget copies(fresh);
    useTarget(fresh.url());
    std::string theirs;
    if (namedByID) {
      theirs = copies.addTask("Mine", "their own");
      const Json record = {{"target", fresh.url() + "/api/v1"}, {"kind", "tasks"},    {"source_id", ST1},
                           {"sent", R"({"title":"First"})"},     {"since", ""},        {"copy_id", theirs}};
      home.write(".config/qv/migrate-journal.json", Json::array({record}).dump());
    } else {
      copies.failOnce("create task");
      auto first = e2e::runIn(home, args());
      EXPECT_EQ(first.exitCode, 1) << testing::PrintToString(first);
      theirs = copies.addTask("First", "their own");
    }
    auto rerun = e2e::runIn(home, args());
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    if (namedByID) {
      EXPECT_EQ(rerun.err, "  warning: tasks 57000001: the record " + theirs.substr(0, 8) +
                               " that an interrupted run created does not hold what it sent; copying anew\n");
    }
    std::multiset<std::string> sources;
    for (const auto& t : copies.tasks()) {
      const std::string sourceID = t["metadata"].value("source_id", "");
      sources.insert(sourceID);
      if (t["id"] == theirs) {
        EXPECT_EQ(t["description"], "their own");
        EXPECT_EQ(t["metadata"], Json::object());
        EXPECT_EQ(t["notes"], Json::array());
      }
    }
    EXPECT_EQ(sources, (std::multiset<std::string>{"", ST1, ST2, ST3})) << copies.tasks().dump();
    if (HasFailure()) break;
  }
}

// A rerun that completes a resource copy an earlier run left stored but not
// confirmed, whose confirm the service refuses without confirming: the
// refusal proves nothing, so the record fails and stays unmarked, and the
// next run completes it. So also for a copy stamped with an upload time at
// prepare whose state, in whatever case or words, names a step before
// completion.
struct RefusedConfirm {
  int status;
  std::string state;  // empty: "pending", and no upload time
};

void PrintTo(const RefusedConfirm& c, std::ostream* os) { *os << c.status << ' ' << c.state; }

class MigrationRefusedConfirm : public Migration, public ::testing::WithParamInterface<RefusedConfirm> {};

TEST_P(MigrationRefusedConfirm, ARefusedConfirmOfALeftCopyFailsTheRecordUnlessTheCopyReadsBackConfirmed) {
  const RefusedConfirm& row = GetParam();
  testing_support::FakeService fresh;
  MigrationTarget copies(fresh);
  if (!row.state.empty()) copies.reportUnconfirmedAs(row.state);
  useTarget(fresh.url());
  copies.failOnce("confirm resource");
  EXPECT_EQ(e2e::runIn(home, args()).exitCode, 1);
  copies.failOnce("confirm resource", row.status);
  auto refused = e2e::runIn(home, args());
  EXPECT_EQ(refused.exitCode, 1) << testing::PrintToString(refused);
  EXPECT_NE(refused.out.find("resource \"a.txt\" (58000001): confirm failed: API error: not now"), std::string::npos)
      << refused.out;
  ASSERT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
  const std::string copy = copies.resources()[0]["id"];
  const std::string said = row.state.empty() ? "pending" : row.state;
  EXPECT_NE(refused.out.find("resource \"a.txt\" (58000001): confirm failed: API error: not now; copy " + copy +
                             " reads back in state \"" + said + "\", which does not say its upload is complete: "
                             "see it with 'qv describe resource " + copy + " --context dst', or remove it from the "
                             "target to copy \"a.txt\" again\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("migrated resource: a.txt"), std::string::npos) << refused.out;
  for (const auto& r : copies.resources()) {
    EXPECT_FALSE(r.value("metadata", Json::object()).contains("source_id")) << r.dump();
  }
  auto rerun = e2e::runIn(home, args());
  EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
  expectComplete(copies);
  EXPECT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
}

INSTANTIATE_TEST_SUITE_P(Refusals, MigrationRefusedConfirm,
                         ::testing::Values(RefusedConfirm{400, ""}, RefusedConfirm{403, ""}, RefusedConfirm{409, ""},
                                           RefusedConfirm{422, ""}, RefusedConfirm{409, "PENDING"},
                                           RefusedConfirm{409, "Pending"}, RefusedConfirm{409, "uploading"},
                                           RefusedConfirm{409, "awaiting_upload"}, RefusedConfirm{409, "unconfirmed"},
                                           RefusedConfirm{409, "not_uploaded"}, RefusedConfirm{409, "notUploaded"},
                                           RefusedConfirm{409, "created"}, RefusedConfirm{409, "initiated"},
                                           RefusedConfirm{409, "new"}, RefusedConfirm{409, "incomplete"},
                                           RefusedConfirm{409, "in_progress"}, RefusedConfirm{409, "PENDINGUPLOAD"},
                                           RefusedConfirm{409, "UPLOADPENDING"}),
                         [](const ::testing::TestParamInfo<RefusedConfirm>& info) {
                           std::string name = "Status" + std::to_string(info.param.status);
                           if (!info.param.state.empty()) name += "StampedAndInState_" + info.param.state;
                           return name;
                         });

// A target whose confirmed copies read back in the row's state, and which
// refuses the first marker it is sent.
class MigrationMarkerRefused : public Migration, public ::testing::WithParamInterface<e2e::ReadBackState> {
 protected:
  void SetUp() override {
    Migration::SetUp();
    copies.reportConfirmedAs(GetParam().state);
    useTarget(fresh.url());
    copies.failOnce("mark resource");
  }

  // A first run whose marker is refused, and its journal then as the last
  // release wrote it, without the note that the confirm was answered with
  // success: only the state's words can decide. The ID of the copy it left.
  std::string leaveACopyWithoutTheNote() {
    EXPECT_EQ(e2e::runIn(home, args()).exitCode, 1);
    if (copies.resources().size() != 1u) {
      ADD_FAILURE() << copies.resources().dump();
      return "";
    }
    Json records = Json::parse(home.read(".config/qv/migrate-journal.json").value_or("[]"));
    EXPECT_FALSE(records.empty());
    for (Json& record : records) record.erase("confirmed");
    home.write(".config/qv/migrate-journal.json", records.dump());
    return copies.resources()[0]["id"];
  }

  testing_support::FakeService fresh;
  MigrationTarget copies{fresh};
};

// A copy the target confirmed whose marker failed, and whose state as read
// back does not say it is complete: the rerun's second confirm is refused
// and nothing proves the bytes, so every run fails the record alike and says
// what the user can do. Once they remove the copy, the next run copies the
// resource afresh.
class MigrationConfirmedReadBack : public MigrationMarkerRefused {};

TEST_P(MigrationConfirmedReadBack, FailsEveryRunSayingWhatToDoUntilTheCopyIsRemoved) {
  const e2e::ReadBackState& row = GetParam();
  const std::string copy = leaveACopyWithoutTheNote();
  ASSERT_FALSE(HasFailure());
  const std::string line = "resource \"a.txt\" (58000001): confirm failed: API error: upload already confirmed; copy " +
                           copy + " reads back " + row.said + ": see it with 'qv describe resource " + copy +
                           " --context dst', or remove it from the target to copy \"a.txt\" again\n";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto refused = e2e::runIn(home, args());
    EXPECT_EQ(refused.exitCode, 1) << testing::PrintToString(refused);
    EXPECT_EQ(refused.err, "Error: 1 record failed to copy\n");
    EXPECT_NE(refused.out.find(line), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("migrated resource: a.txt"), std::string::npos) << refused.out;
    ASSERT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
    EXPECT_FALSE(copies.resources()[0].value("metadata", Json::object()).contains("source_id"));
  }
  copies.removeResource(copy);
  auto rerun = e2e::runIn(home, args());
  EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
  expectComplete(copies);
  EXPECT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
}

INSTANTIATE_TEST_SUITE_P(States, MigrationConfirmedReadBack, ::testing::ValuesIn(e2e::ConfirmedButNotComplete()),
                         [](const ::testing::TestParamInfo<e2e::ReadBackState>& info) { return info.param.name; });

// The same copy, whose state as read back says in its own words that the
// record is finished, with a journal as the last release wrote it: the
// rerun's second confirm is refused, and the copy is marked and finished,
// with no second copy and nothing said against it.
class MigrationCompleteReadBack : public MigrationMarkerRefused {};

TEST_P(MigrationCompleteReadBack, ARefusedRepeatConfirmFinishesTheCopyWhoseStateSaysItIsFinished) {
  const std::string copy = leaveACopyWithoutTheNote();
  ASSERT_FALSE(HasFailure());
  auto rerun = e2e::runIn(home, args());
  EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
  EXPECT_NE(rerun.out.find("migrated resource: a.txt (58000001 -> " + copy.substr(0, 8) + ")\n"), std::string::npos)
      << rerun.out;
  expectComplete(copies);
  ASSERT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
  EXPECT_EQ(copies.resources()[0]["id"], copy);
}

INSTANTIATE_TEST_SUITE_P(States, MigrationCompleteReadBack, ::testing::ValuesIn(e2e::CompleteByItsWords()),
                         [](const ::testing::TestParamInfo<e2e::ReadBackState>& info) { return info.param.name; });

// A run killed once the target answered a copy's confirm with success and
// before the copy carries its marker (the marker's request is held and
// refused), the copy reading back in a state no word rule reads as
// complete: the journal noted the confirm before the marker went, and that
// note is the proof. The rerun's second confirm is refused, and the copy is
// marked and finished, with no second copy.
class MigrationConfirmedByJournal : public MigrationMarkerRefused {};

TEST_P(MigrationConfirmedByJournal, ARunKilledBeforeTheMarkerOfACopyItSawConfirmedIsCompletedWhateverTheStateReadsBack) {
  Gate gate;
  gate.arm(1);
  copies.beforeAct = [&](const std::string& what) {
    if (what == "mark resource") gate.hold();
  };
  {
    testing_support::RunOptions options;
    options.home = &home;
    testing_support::BackgroundQv run(args(), options);
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); })) << run.err();
    killHeld(run, gate);
  }
  copies.beforeAct = nullptr;
  ASSERT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
  EXPECT_FALSE(copies.resources()[0].value("metadata", Json::object()).contains("source_id"));
  auto rerun = e2e::runIn(home, args());
  EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
  expectComplete(copies);
  EXPECT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
}

INSTANTIATE_TEST_SUITE_P(States, MigrationConfirmedByJournal, ::testing::ValuesIn(e2e::ConfirmedByJournal()),
                         [](const ::testing::TestParamInfo<e2e::ReadBackState>& info) { return info.param.name; });

// A rerun reads a left copy back to prove it holds the bytes the source
// sent (whatever size the source's listing gave), reading at most one byte
// past them: a copy that holds them is completed, even when the listing
// under-states them; one that holds more, here without end, is not the
// source's, and the record is copied beside it.
TEST_F(Migration, ALeftCopyIsProvedAgainstTheSourcesDownloadedBytesReadingAtMostOneByteMore) {
  for (bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "the left copy holds more without end" : "the listing under-states the size");
    testing_support::FakeService fresh;
    MigrationTarget copies(fresh);
    useTarget(fresh.url());
    source.on("GET", api("/resources"))
        .replyJSON(200, R"({"resources":[{"id":")" + SR1 + R"(","originalName":"a.txt","mimeType":"text/plain",)"
                        R"("fileSize":)" + std::string(longer ? "5" : "1") +
                        R"(,"tags":["t"],"path":"/docs"}],"total":1,"page":1,"totalPages":1})");
    Gate gate;
  killAt("confirm resource", copies, gate);
  ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(copies.resources().size(), 1u);
    const std::string left = copies.resources()[0]["id"];
    std::optional<testing_support::EventStream> endless;
    if (longer) {
      endless = copies.store().on("GET", "/dst/" + left).stream(200, "application/octet-stream");
      endless->send(std::string(1 << 20, 'h'));
    }
    auto rerun = e2e::runIn(home, args());
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    Json marked = Json::array();
    for (const auto& r : copies.resources()) {
      if (r.value("metadata", Json::object()).contains("source_id")) marked.push_back(r);
    }
    ASSERT_EQ(marked.size(), 1u) << copies.resources().dump();
    EXPECT_EQ(marked[0]["fileSize"], 5) << marked.dump();
    EXPECT_EQ(copies.store().get("/dst/" + marked[0]["id"].get<std::string>()), "hello");
    if (longer) {
      EXPECT_EQ(copies.resources().size(), 2u) << copies.resources().dump();
      EXPECT_NE(marked[0]["id"], left);
      endless->close();
    } else {
      EXPECT_EQ(copies.resources().size(), 1u) << copies.resources().dump();
      expectComplete(copies);
    }
    if (HasFailure()) break;
  }
}

// Two migrates to one target at once would each copy what the other is
// copying: the second, under any spelling of the target, says so at once
// and ends 1. A run that finds the journal held by another run (to another
// target) says that it waits, and goes on once the journal is free.
TEST_F(Migration, OneMigratePerTargetRunsAtATimeAndAHeldJournalIsWaitedForAloud) {
  Gate gate;
  gate.arm(1);
  state.afterAct = [&](const std::string& what) {
    if (what == "create account") gate.hold();
  };
  useTarget(target.url());
  testing_support::RunOptions options;
  options.home = &home;
  {
    testing_support::BackgroundQv first(args(), options);
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); }));
    const std::size_t seen = target.requestCount();
    const std::string spelled = "http://127.1:" + std::to_string(target.port());
    useTarget(spelled);
    e2e::expectFailure(e2e::runIn(home, args()), "another migrate to " + spelled + "/api/v1 is already running");
    EXPECT_EQ(target.requestCount(), seen);
    gate.release();
    EXPECT_EQ(first.wait().exitCode, 0);
  }
  expectComplete(state);

  testing_support::FakeService other;
  MigrationTarget copies(other);
  useTarget(other.url());
  const std::string lockPath = (home.path() / ".config/qv/migrate-journal.json.lock").string();
  int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  testing_support::BackgroundQv waiting(args(), options);
  EXPECT_TRUE(waiting.waitForErr("Waiting for the migrate journal " + home.path().string() +
                                 "/.config/qv/migrate-journal.json, which another run is writing\n"))
      << waiting.err();
  ::close(held);
  EXPECT_EQ(waiting.wait().exitCode, 0);
  expectComplete(copies);
}

// Two servers on this machine, 127.0.0.2 and 127.0.0.3 on one port: each
// run also takes the lock the last release would have taken, which stood for
// both. While a run to the first holds it, one to the second is refused, and
// the refusal does not call the second the target already being copied to:
// the other run may be to another server on this machine. Once the first
// ends, the second runs.
TEST_F(Migration, ARunToAnotherServerOnThisMachineRefusedByALockOfTheLastReleasesFormSaysSo) {
  testing_support::FakeService firstService;
  testing_support::FakeService secondService;
  MigrationTarget first(firstService);
  MigrationTarget second(secondService);
  auto fronts = testing_support::FrontsOnOnePort("127.0.0.2", firstService.port(), "127.0.0.3", secondService.port());
  ASSERT_EQ(fronts.size(), 2u);
  const std::string port = std::to_string(fronts[0]->port());
  Gate gate;
  gate.arm(1);
  first.afterAct = [&](const std::string& what) {
    if (what == "create account") gate.hold();
  };
  useTarget("http://127.0.0.2:" + port);
  testing_support::RunOptions options;
  options.home = &home;
  {
    testing_support::BackgroundQv running(args(), options);
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); })) << running.err();
    const std::string url = "http://127.0.0.3:" + port + "/api/v1";
    useTarget("http://127.0.0.3:" + port);
    e2e::expectFailure(e2e::runIn(home, args()),
                       "another migrate is already running, to " + url + " or to another server that the last "
                       "release's lock does not tell apart from it (another server on this machine, or another "
                       "name at its address)");
    EXPECT_EQ(secondService.requestCount(), 0u);
    gate.release();
    EXPECT_EQ(running.wait().exitCode, 0);
  }
  first.afterAct = nullptr;
  expectComplete(first);
  auto after = e2e::runIn(home, args());
  EXPECT_EQ(after.exitCode, 0) << testing::PrintToString(after);
  expectComplete(second);
}

// A target is its address as written, not what its name resolves to at the
// moment: two migrates through one context collide on one lock when the
// second meets another answer (a load balancer, round-robin DNS) or none.
TEST_F(Migration, TwoMigratesThroughOneNameCollideWhateverTheNameResolvesToMeanwhile) {
  if (std::string why = testing_support::HostsFile::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string changedAnswers[] = {"", "0.0.0.1 qv-target.test\n"};
  Gate gate;
  for (const std::string& changed : changedAnswers) {
    SCOPED_TRACE("the second run's answer: " + changed);
    testing_support::FakeService fresh;
    MigrationTarget copies(fresh);
    copies.afterAct = [&](const std::string& what) {
      if (what == "create account") gate.hold();
    };
    const std::string url = "http://qv-target.test:" + std::to_string(fresh.port());
    useTarget(url);
    gate.arm(1);
    testing_support::HostsFile hosts;
    hosts.answer("127.0.0.1 qv-target.test\n");
    testing_support::RunOptions options;
    options.home = &home;
    testing_support::BackgroundQv first(args(), hosts.around(options));
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); })) << first.err();
    hosts.answer(changed);
    const std::size_t seen = fresh.requestCount();
    e2e::expectFailure(testing_support::runQv(args(), hosts.around(options)),
                       "another migrate to " + url + "/api/v1 is already running");
    EXPECT_EQ(fresh.requestCount(), seen);
    gate.release();
    auto ended = first.wait();
    EXPECT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
    expectComplete(copies);
    if (HasFailure()) break;
  }
}

// ---- Uploads -----------------------------------------------------------------

class Uploads : public ::testing::Test {
 protected:
  Uploads() {
    dir.write("photos/a.txt", "alpha\n");
    dir.write("photos/b.txt", "bravo!\n");
    dir.write("photos/c.txt", "charlie\n");
  }

  testing_support::RunOptions at(const std::string& url) const {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", url}, {"QV_API_KEY", "test-key"}};
    options.workingDir = dir.path().string();
    return options;
  }

  // One confirmed record per file, holding the file's bytes.
  void expectOneEach() const { expectOneEach(backend); }
  void expectOneEach(const testing_support::ResourceBackend& service) const {
    std::map<std::string, int> confirmed;
    for (const auto& r : service.resources()) {
      if (!r.confirmed) continue;
      ++confirmed[r.originalName];
      EXPECT_EQ(service.bytes(r.id), std::optional<std::string>(dir.read("photos/" + r.originalName))) << r.originalName;
    }
    EXPECT_EQ(confirmed, (std::map<std::string, int>{{"a.txt", 1}, {"b.txt", 1}, {"c.txt", 1}}));
  }

  static std::vector<std::string> args() { return {"sync", "resource", "photos"}; }

  // A run killed once the gate holds a reply the service has acted on.
  void killWhileHeld(const testing_support::ResourceBackend& service, Gate& gate) const {
    testing_support::BackgroundQv run(args(), at(service.url()));
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); }));
    run.signal(SIGKILL);
    gate.release();
    run.wait();
  }

  // The same, then the rerun leaves one confirmed record per file, and the
  // run after it finds nothing to do.
  void killWhileHeldThenRerun(const testing_support::ResourceBackend& service, Gate& gate) const {
    killWhileHeld(service, gate);
    if (HasFatalFailure()) return;
    auto rerun = testing_support::runQv(args(), at(service.url()));
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    expectOneEach(service);
    auto third = testing_support::runQv(args(), at(service.url()));
    EXPECT_NE(third.out.find("Nothing to sync."), std::string::npos) << third.out;
  }

  testing_support::TempHome dir;
  testing_support::ResourceBackend backend;
};

TEST_F(Uploads, PreparesAndConfirmsWhoseRepliesAreDroppedOnAReusedConnectionAreNotSentTwice) {
  testing_support::ReplyDropper dropper(backend.url(), [](std::string_view m, std::string_view) { return isWrite(m); });
  auto first = testing_support::runQv(args(), at(dropper.url()));
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  expectOneEach();
  auto again = testing_support::runQv(args(), at(dropper.url()));
  EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again);
  EXPECT_NE(again.out.find("Nothing to sync."), std::string::npos) << again.out;
  expectOneEach();
}

// Killed while the service holds the reply to a prepared upload: the service
// keeps a record without bytes, which the rerun must not take for the file,
// whether the service lists such records or not.
TEST_F(Uploads, ARunKilledWhileAPrepareReplyIsHeldIsCompletedByTheRerun) {
  for (bool listsUnconfirmed : {false, true}) {
    SCOPED_TRACE(listsUnconfirmed ? "lists unconfirmed records" : "lists confirmed records");
    testing_support::ResourceBackend service;
    service.listUnconfirmed(listsUnconfirmed);
    Gate gate;
    gate.arm(2);
    service.onPrepared([&] { gate.hold(); });
    killWhileHeldThenRerun(service, gate);
  }
}

// Killed while the service holds the reply to a confirmation, or to the
// "synced" marker after it: the service holds the file's bytes in a record
// the killed run never marked, which the rerun completes instead of storing
// the file a second time.
TEST_F(Uploads, ARunKilledWhileAConfirmOrMarkerReplyIsHeldIsCompletedByTheRerunWithoutASecondCopy) {
  for (bool heldMarker : {false, true}) {
    for (bool listsUnconfirmed : {false, true}) {
      SCOPED_TRACE(std::string(heldMarker ? "marker" : "confirmation") + " held; " +
                   (listsUnconfirmed ? "lists unconfirmed records" : "lists confirmed records"));
      testing_support::ResourceBackend service;
      service.listUnconfirmed(listsUnconfirmed);
      Gate gate;
      gate.arm(2);
      if (heldMarker) {
        service.onMarked([&] { gate.hold(); });
      } else {
        service.onConfirmed([&] { gate.hold(); });
      }
      killWhileHeldThenRerun(service, gate);
      for (const auto& r : service.resources()) {
        EXPECT_TRUE(r.confirmed) << r.originalName << " stored twice, once unconfirmed";
      }
    }
  }
}

// Killed while the service holds its reply to b.txt's confirm, which it
// carried out: the killed run never saw it answered, so the rerun's second
// confirm is refused and only the record's state can finish it. A state
// that says in its own words that the record is finished is completed
// without a second copy; one that names the upload as still ahead fails
// the file, which stays stored once.
TEST_F(Uploads, ARunKilledWhileAConfirmReplyIsHeldIsFinishedByTheRerunOnlyWhenTheStateSaysSo) {
  const struct {
    const char* state;
    bool finished;
  } rows[] = {{"ready_for_download", true}, {"live", true}, {"ready_for_upload", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    testing_support::ResourceBackend service;
    service.reportConfirmedAs(row.state);
    Gate gate;
    gate.arm(2);
    service.onConfirmed([&] { gate.hold(); });
    if (row.finished) {
      killWhileHeldThenRerun(service, gate);
    } else {
      killWhileHeld(service, gate);
      auto rerun = testing_support::runQv(args(), at(service.url()));
      EXPECT_EQ(rerun.exitCode, 1) << testing::PrintToString(rerun);
      EXPECT_NE(rerun.out.find("b.txt - FAILED (failed to confirm upload: API error: upload already confirmed; "
                               "record res-2 reads back in state \"ready_for_upload\", which does not say its "
                               "upload is complete"),
                std::string::npos)
          << rerun.out;
      int records = 0;
      for (const auto& r : service.resources()) records += r.originalName == "b.txt";
      EXPECT_EQ(records, 1) << "b.txt was stored twice";
    }
    if (HasFailure()) break;
  }
}

// Killed once the service answered a confirm with success and before the
// "synced" mark is sent (the read before the mark is held, nothing done),
// with records reading back in a state no word rule reads as complete: the
// note written before the mark is the proof, and the rerun completes the
// record without storing the file twice.
TEST_F(Uploads, ARunKilledBeforeTheMarkOfAnUploadItSawConfirmedIsCompletedWhateverTheStateReadsBack) {
  for (const e2e::ReadBackState& row : e2e::ConfirmedByJournal()) {
    SCOPED_TRACE(row.name);
    testing_support::ResourceBackend service;
    service.reportConfirmedAs(row.state);
    testing_support::TempHome home;
    auto options = at(service.url());
    options.home = &home;
    Gate gate;
    gate.arm(1);
    service.onRead([&] { gate.hold(); });
    {
      testing_support::BackgroundQv run(args(), options);
      ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); })) << run.err();
      run.signal(SIGKILL);
      gate.release();
      run.wait();
    }
    service.onRead(nullptr);
    ASSERT_EQ(service.resources().size(), 1u);
    EXPECT_TRUE(service.resources()[0].confirmed);
    auto rerun = testing_support::runQv(args(), options);
    EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
    expectOneEach(service);
    auto third = testing_support::runQv(args(), options);
    EXPECT_NE(third.out.find("Nothing to sync."), std::string::npos) << third.out;
    if (HasFailure()) break;
  }
}

// The fault table of an interrupted upload: a run is killed while the
// service holds its reply to a confirmation it has carried out, for a file
// never uploaded before or for an edit of one uploaded whole; the rerun meets
// a second fault or none; the service keeps metadata as sent or as text. It
// adds a key of its own at confirmation and replaces the metadata object on
// each change. Whatever happens, no file is stored twice, none is reported
// uploaded before the service confirmed it, and in the end each file has one
// confirmed record of its bytes, marked synced with the service's key kept.
struct UploadFaultCase {
  const char* name;
  bool edited;
  enum class Rerun { Clean, ConfirmFails, ProofFails } rerun;
  bool metadataAsText;
};
void PrintTo(const UploadFaultCase& c, std::ostream* os) { *os << c.name; }

class UploadFault : public Uploads, public ::testing::WithParamInterface<UploadFaultCase> {
 protected:
  // The records holding b.txt's present bytes.
  std::vector<testing_support::ResourceBackend::Resource> holdingB() const {
    std::vector<testing_support::ResourceBackend::Resource> found;
    for (const auto& r : backend.resources()) {
      if (r.originalName == "b.txt" && backend.bytes(r.id) == dir.read("photos/b.txt")) found.push_back(r);
    }
    return found;
  }
  std::size_t recordsOfB() const {
    std::size_t n = 0;
    for (const auto& r : backend.resources()) n += r.originalName == "b.txt";
    return n;
  }
};

TEST_P(UploadFault, EndsWithOneConfirmedMarkedRecordPerFileAndNothingReportedThatWasNotConfirmed) {
  const UploadFaultCase& c = GetParam();
  backend.keepMetadataAsText(c.metadataAsText);
  backend.addAtConfirm("scan", "clean");
  Gate gate;
  if (c.edited) {
    ASSERT_EQ(testing_support::runQv(args(), at(backend.url())).exitCode, 0);
    dir.write("photos/b.txt", "bravo, edited\n");
    gate.arm(1);
  } else {
    gate.arm(2);  // a.txt is confirmed first, then b.txt
  }
  backend.onConfirmed([&] { gate.hold(); });
  killWhileHeld(backend, gate);
  ASSERT_FALSE(HasFatalFailure());
  backend.onConfirmed(nullptr);
  ASSERT_EQ(holdingB().size(), 1u);
  const std::string held = holdingB()[0].id;

  const std::size_t records = recordsOfB();
  if (c.rerun == UploadFaultCase::Rerun::ConfirmFails) {
    // The service no longer says whether it holds the upload confirmed: the
    // confirmation fails, and the record read back names no state.
    backend.service.on("POST", api("/resources/" + held + "/confirm")).replyJSON(500, R"({"message":"try later"})");
    backend.reportProcessingStatus(false);
  } else if (c.rerun == UploadFaultCase::Rerun::ProofFails) {
    backend.store.on("GET", "/bucket/" + held).reply(503, "slow down");
  }
  if (c.rerun != UploadFaultCase::Rerun::Clean) {
    auto faulty = testing_support::runQv(args(), at(backend.url()));
    EXPECT_EQ(faulty.exitCode, 1) << testing::PrintToString(faulty);
    EXPECT_NE(faulty.out.find("b.txt - FAILED ("), std::string::npos) << faulty.out;
    EXPECT_EQ(faulty.out.find("b.txt ("), std::string::npos) << faulty.out;
    EXPECT_EQ(recordsOfB(), records) << "a record was added beside the held one";
    backend.service.on("POST", api("/resources/" + held + "/confirm")).replyJSON(409, R"({"message":"upload already confirmed"})");
    backend.reportProcessingStatus(true);
    backend.store.on("GET", "/bucket/" + held).respond([&](const RecordedRequest&) {
      return Reply::text(200, *backend.bytes(held));
    });
  }
  auto rerun = testing_support::runQv(args(), at(backend.url()));
  EXPECT_EQ(rerun.exitCode, 0) << testing::PrintToString(rerun);
  EXPECT_NE(rerun.out.find("b.txt (not confirmed)"), std::string::npos) << rerun.out;
  EXPECT_EQ(recordsOfB(), records) << "a record was added beside the held one";

  auto third = testing_support::runQv(args(), at(backend.url()));
  EXPECT_NE(third.out.find("Nothing to sync."), std::string::npos) << third.out;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    SCOPED_TRACE(name);
    std::vector<testing_support::ResourceBackend::Resource> holding;
    for (const auto& r : backend.resources()) {
      if (r.originalName == name && backend.bytes(r.id) == dir.read(std::string("photos/") + name)) holding.push_back(r);
    }
    ASSERT_EQ(holding.size(), 1u);
    EXPECT_TRUE(holding[0].confirmed);
    const Json metadata = Json::parse(holding[0].metadata);
    EXPECT_TRUE(metadata["synced"] == true || metadata["synced"] == "true") << holding[0].metadata;
    EXPECT_EQ(metadata.value("scan", ""), "clean") << holding[0].metadata;
  }
}

INSTANTIATE_TEST_SUITE_P(
    HeldConfirmation, UploadFault,
    ::testing::Values(
        UploadFaultCase{"NewFileJSON", false, UploadFaultCase::Rerun::Clean, false},
        UploadFaultCase{"NewFileText", false, UploadFaultCase::Rerun::Clean, true},
        UploadFaultCase{"EditedFileJSON", true, UploadFaultCase::Rerun::Clean, false},
        UploadFaultCase{"EditedFileText", true, UploadFaultCase::Rerun::Clean, true},
        UploadFaultCase{"NewFileConfirmFailsJSON", false, UploadFaultCase::Rerun::ConfirmFails, false},
        UploadFaultCase{"NewFileConfirmFailsText", false, UploadFaultCase::Rerun::ConfirmFails, true},
        UploadFaultCase{"EditedFileConfirmFailsJSON", true, UploadFaultCase::Rerun::ConfirmFails, false},
        UploadFaultCase{"EditedFileConfirmFailsText", true, UploadFaultCase::Rerun::ConfirmFails, true},
        UploadFaultCase{"NewFileProofFailsJSON", false, UploadFaultCase::Rerun::ProofFails, false},
        UploadFaultCase{"NewFileProofFailsText", false, UploadFaultCase::Rerun::ProofFails, true},
        UploadFaultCase{"EditedFileProofFailsJSON", true, UploadFaultCase::Rerun::ProofFails, false},
        UploadFaultCase{"EditedFileProofFailsText", true, UploadFaultCase::Rerun::ProofFails, true}),
    [](const ::testing::TestParamInfo<UploadFaultCase>& info) { return std::string(info.param.name); });

// The rerun reads an interrupted upload back to prove it holds the file; a
// store that sends more than the recorded size, and never stops, costs no
// more than that size, and the file fails alone without a second copy.
TEST_F(Uploads, AProofDownloadIsCutAtTheRecordedSizeAndItsFileFailsWithoutASecondCopy) {
  Gate gate;
  gate.arm(2);
  backend.onConfirmed([&] { gate.hold(); });
  killWhileHeld(backend, gate);
  ASSERT_FALSE(HasFatalFailure());
  backend.onConfirmed(nullptr);
  const std::size_t records = backend.resources().size();
  auto endless = backend.store.on("GET", "/bucket/res-2").stream(200, "application/octet-stream");
  endless.send(std::string(1 << 20, 'b'));
  auto rerun = testing_support::runQv(args(), at(backend.url()));
  EXPECT_EQ(rerun.exitCode, 1) << testing::PrintToString(rerun);
  EXPECT_NE(rerun.out.find("  [1/2] b.txt - FAILED (failed to check the earlier upload res-2: failed to read download "
                           "response: longer than the 7 bytes expected)\n"),
            std::string::npos)
      << rerun.out;
  EXPECT_EQ(backend.resources().size(), records + 1) << "only c.txt is added";
  endless.close();
}

// Two runs of one folder to one service at once would each send what the
// other is sending: the second says so at once and ends with status 1,
// however its address names the service.
TEST_F(Uploads, ASecondRunOfTheSameFolderAndTargetIsRefusedWhileTheFirstRuns) {
  testing_support::TempHome home;
  auto options = at(backend.url());
  options.home = &home;
  Gate gate;
  gate.arm(1);
  backend.onPrepared([&] { gate.hold(); });
  testing_support::BackgroundQv first(args(), options);
  ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); }));
  const std::string url = backend.url();
  const std::size_t host = url.find("127.0.0.1");
  ASSERT_NE(host, std::string::npos) << url;
  char hostName[256] = {};
  ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
  for (const std::string& spelling : {url, std::string(url).replace(host, 9, "127.1"),
                                      std::string(url).replace(host, 9, "localhost"),
                                      std::string(url).replace(host, 9, hostName)}) {
    SCOPED_TRACE(spelling);
    auto other = at(spelling);
    other.home = &home;
    e2e::expectFailure(testing_support::runQv(args(), other),
                       "another sync resource of photos to this target is already running");
  }
  // Another remote folder is another target.
  auto elsewhere = testing_support::runQv({"sync", "resource", "photos", "--remote-path", "/other"}, options);
  EXPECT_EQ(elsewhere.exitCode, 0) << testing::PrintToString(elsewhere);
  gate.release();
  EXPECT_EQ(first.wait().exitCode, 0);
  std::map<std::string, int> perFolder;
  for (const auto& r : backend.resources()) ++perFolder[r.path + r.originalName];
  EXPECT_EQ(perFolder, (std::map<std::string, int>{
                           {"/a.txt", 1}, {"/b.txt", 1}, {"/c.txt", 1},
                           {"/other/a.txt", 1}, {"/other/b.txt", 1}, {"/other/c.txt", 1}}));
}

// The same for uploads: two servers on this machine, 127.0.0.2 and 127.0.0.3
// on one port. While a run to the first holds the lock of the last release's
// form, one to the second is refused with words that do not call the second
// the target already running; once the first ends, the second runs.
TEST_F(Uploads, ARunToAnotherServerOnThisMachineRefusedByALockOfTheLastReleasesFormSaysSo) {
  testing_support::TempHome home;
  testing_support::ResourceBackend other;
  auto fronts = testing_support::FrontsOnOnePort("127.0.0.2", backend.service.port(), "127.0.0.3",
                                                 other.service.port());
  ASSERT_EQ(fronts.size(), 2u);
  const std::string port = std::to_string(fronts[0]->port());
  auto options = at("http://127.0.0.2:" + port);
  options.home = &home;
  auto second = at("http://127.0.0.3:" + port);
  second.home = &home;
  Gate gate;
  gate.arm(1);
  backend.onPrepared([&] { gate.hold(); });
  {
    testing_support::BackgroundQv first(args(), options);
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); })) << first.err();
    e2e::expectFailure(testing_support::runQv(args(), second),
                       "another sync resource of photos is already running, to this target or to another server "
                       "that the last release's lock does not tell apart from it (another server on this machine, "
                       "or another name at its address)");
    EXPECT_EQ(other.service.requestCount(), 0u);
    gate.release();
    EXPECT_EQ(first.wait().exitCode, 0);
  }
  backend.onPrepared(nullptr);
  expectOneEach(backend);
  auto after = testing_support::runQv(args(), second);
  EXPECT_EQ(after.exitCode, 0) << testing::PrintToString(after);
  expectOneEach(other);
}

// The same for uploads: the second run through one name is refused however
// the name resolves by then, and no file is sent twice.
TEST_F(Uploads, TwoRunsThroughOneNameCollideWhateverTheNameResolvesToMeanwhile) {
  if (std::string why = testing_support::HostsFile::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string changedAnswers[] = {"", "0.0.0.1 qv-files.test\n"};
  Gate gate;
  for (const std::string& changed : changedAnswers) {
    SCOPED_TRACE("the second run's answer: " + changed);
    testing_support::TempHome home;
    testing_support::ResourceBackend fresh;
    const std::string url = "http://qv-files.test:" + std::to_string(fresh.service.port());
    auto options = at(url);
    options.home = &home;
    gate.arm(1);
    fresh.onPrepared([&] { gate.hold(); });
    testing_support::HostsFile hosts;
    hosts.answer("127.0.0.1 qv-files.test\n");
    testing_support::BackgroundQv first(args(), hosts.around(options));
    ASSERT_TRUE(testing_support::eventually([&] { return gate.reached(); })) << first.err();
    hosts.answer(changed);
    e2e::expectFailure(testing_support::runQv(args(), hosts.around(options)),
                       "another sync resource of photos to this target is already running");
    gate.release();
    auto ended = first.wait();
    EXPECT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
    expectOneEach(fresh);
    fresh.onPrepared(nullptr);
    if (HasFailure()) break;
  }
}

// ---- Local sync ---------------------------------------------------------------

class LocalSyncCreates : public e2e::ServiceRun {
 protected:
  testing_support::TempHome home;
  e2e::SyncService tasks{service};
};

TEST_F(LocalSyncCreates, TaskCreatesWhoseRepliesAreDroppedOnAReusedConnectionAreNotSentTwice) {
  const std::filesystem::path folder = home.path() / "notes";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(run({"local-sync", folder.string()}).exitCode, 0);
  for (const char* name : {"One", "Two", "Three"}) std::ofstream(folder / (std::string(name) + ".md")) << name << "\n";
  testing_support::ReplyDropper dropper(service.url(), [](std::string_view m, std::string_view) { return isWrite(m); });
  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", dropper.url()}, {"QV_API_KEY", "test-key"}};
  auto result = testing_support::runQv({"local-sync", folder.string()}, options);
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(tasks.creates, 3);
  auto again = testing_support::runQv({"local-sync", folder.string()}, options);
  EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again);
  EXPECT_EQ(tasks.creates, 3);
}

}  // namespace
