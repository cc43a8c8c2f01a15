// A scheduled job's payload as apply reads it: every key sent as written or
// refused by name before anything is sent, and a payload qv cannot read left
// as the service holds it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "apply/apply_yaml.h"
#include "cmd/client_factory.h"
#include "cmd/service_client.h"
#include "support/sent.h"

namespace job_payload_test {

using cmd_testing::LoggedInHome;
using testing_support::Reply;
using testing_support::Sent;

constexpr const char* kJobID = "0a1b2c3d-1111-4222-8333-444455556666";
const std::string kJobs = "/api/v1/scheduled-jobs";
const std::string kJob = kJobs + "/" + kJobID;

class JobPayload : public ::testing::Test {
 protected:
  JobPayload() {
    h.service.setFallback([](const testing_support::RecordedRequest&) {
      return Reply::json(200, std::string(R"({"id":")") + kJobID + R"(","name":"Named"})");
    });
  }

  // The job the lookup of an update finds, with the payload the service
  // holds.
  void jobIs(const std::string& type,
             const std::string& payload = R"({"query":"open","prompt":"Sum","titleTemplate":"T"})") {
    h.service.on("GET", kJob)
        .replyJSON(200, std::string(R"({"id":")") + kJobID + R"(","name":"Named","jobType":")" + type +
                            R"(","enabled":true,"payload":)" + payload + "}");
  }

  struct Applied {
    util::Status status;
    std::string out;
    std::string err;
    std::vector<Sent> sent;
  };

  Applied apply(const std::string& text) {
    std::ostringstream out;
    std::ostringstream err;
    apply::ApplyContext ctx;
    ctx.connect = [] { return cmd::clientFor(config::Selection{}); };
    ctx.out = &out;
    ctx.err = &err;
    auto status = apply::applyYAMLContent(text, ctx);
    auto sent = testing_support::sentRequests(h.service);
    h.service.clearRequests();
    return {std::move(status), out.str(), err.str(), std::move(sent)};
  }

  LoggedInHome h;
};

// The error's message; empty for success.
std::string messageOf(const util::Status& status) { return status ? std::string() : status.error().message; }

std::string createOf(const std::string& type, const std::string& payload) {
  return "apiVersion: qv/v1\nkind: ScheduledJob\nspec:\n  name: n\n  job_type: " + type +
         "\n  cron_expression: c\n" + payload;
}

std::string updateOf(const std::string& payload) {
  return std::string("apiVersion: qv/v1\nkind: ScheduledJob\nmetadata:\n  id: ") + kJobID +
         "\nspec:\n  name: n\n" + payload;
}

std::string createBody(const std::string& type, const std::string& payload) {
  return R"({"name":"n","jobType":")" + type + R"(","cronExpression":"c","timezone":"UTC","payload":)" + payload +
         "}";
}

// Written as another type than the key reads, a value is sent as the text
// it is written as when it is a number, and refused otherwise; a key the
// job's type does not read is refused. Refused, nothing is sent: a create
// sends no request, an update only its lookup. The updates meet a job whose
// payload is empty, so what they send is what the document writes; one
// that writes nothing but empty keys changes nothing and sends no payload.
TEST_F(JobPayload, EveryKeyIsSentAsWrittenOrRefusedByNameBeforeAnythingIsSent) {
  const struct {
    std::string type;
    std::string payload;  // the lines under "  payload:"
    std::string sent;     // the payload sent; empty when refused
    std::string error;
  } cases[] = {
      {"task_creation", "    title: 2026\n", R"({"title":"2026"})", ""},
      {"task_creation", "    title: 1.50\n    description: 7\n    deadline: 3\n    tags: [a, 2026, 0.5]\n",
       R"({"title":"1.50","description":"7","tags":["a","2026","0.5"],"deadline":"3"})", ""},
      {"task_creation", "    title: \"\"\n    tags: []\n", "{}", ""},
      {"ai_task_summary", "    query: 42\n    title_template: 7\n", R"({"query":"42","titleTemplate":"7"})", ""},
      {"database_backup", "    retention_days: 7.0\n    data_path: 2026\n", R"({"retentionDays":7,"dataPath":"2026"})",
       ""},
      {"database_backup", "    retention_days: 1e3\n", R"({"retentionDays":1000})", ""},
      {"database_backup", "    retention_days: -3\n", R"({"retentionDays":-3})", ""},
      {"task_creation", "    title: 42\n    tags: [T]\n", R"({"title":"42","tags":["T"]})", ""},
      {"task_creation", "    title: [T]\n", "", "spec.payload.title must be text, not a list"},
      {"task_creation", "    title: {a: b}\n", "", "spec.payload.title must be text, not a mapping"},
      {"task_creation", "    title: true\n", "",
       "spec.payload.title must be text, not a boolean (put it in quotes: \"true\")"},
      {"task_creation", "    tags: a, b\n", "", "spec.payload.tags must be a list such as [a, b], not the text \"a, b\""},
      {"task_creation", "    tags: {a: b}\n", "", "spec.payload.tags must be a list such as [a, b], not a mapping"},
      {"task_creation", "    tags: [a, [b]]\n", "", "spec.payload.tags[1] must be text, not a list"},
      {"task_creation", "    tags: [a, null]\n", "", "spec.payload.tags[1] must be text, not null"},
      {"ai_task_summary", "    prompt: [p]\n", "", "spec.payload.prompt must be text, not a list"},
      {"database_backup", "    retention_days: \"7\"\n", "",
       "spec.payload.retention_days must be a whole number of days, not the text \"7\""},
      {"database_backup", "    retention_days: 7 days\n", "",
       "spec.payload.retention_days must be a whole number of days, not the text \"7 days\""},
      {"database_backup", "    retention_days: 1e30\n", "",
       "spec.payload.retention_days must be a whole number of days, not 1e30"},
      {"database_backup", "    retention_days: 7.5\n", "",
       "spec.payload.retention_days must be a whole number of days, not 7.5"},
      {"database_backup", "    retention_days: 0.5\n", "",
       "spec.payload.retention_days must be a whole number of days, not 0.5"},
      {"database_backup", "    retention_days: -0.5\n    data_path: /d\n", "",
       "spec.payload.retention_days must be a whole number of days, not -0.5"},
      {"database_backup", "    retention_days: 7.9\n", "",
       "spec.payload.retention_days must be a whole number of days, not 7.9"},
      {"database_backup", "    retention_days: true\n", "",
       "spec.payload.retention_days must be a whole number of days, not a boolean"},
      {"database_backup", "    data_path: [/d]\n", "", "spec.payload.data_path must be text, not a list"},
      {"ai_task_summary", "    query: open\n    title: T\n", "",
       "spec.payload.title is not read for a \"ai_task_summary\" job, whose payload takes query, prompt, "
       "title_template, tags and deadline"},
      {"task_creation", "    title: T\n    query: q\n    Title: U\n", "",
       "spec.payload.query and spec.payload.Title are not read for a \"task_creation\" job, whose payload takes "
       "title, description, tags and deadline"},
      {"task_creation", "    url: https://example.test/hook\n", "",
       "spec.payload.url is not read for a \"task_creation\" job, whose payload takes title, description, tags and "
       "deadline"},
      {"database_backup", "    url: https://example.test/hook\n", "",
       "spec.payload.url is not read for a \"database_backup\" job, whose payload takes retention_days and "
       "data_path"},
      {"report_generation", "    query: q\n    prompt: p\n", "",
       "spec.payload.query and spec.payload.prompt cannot be sent: qv does not read the payload of a "
       "\"report_generation\" job; leave spec.payload out (an update then keeps the job's payload), or write "
       "\"payload: {}\" for an empty one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + "\n" + c.payload);
    const std::string lines = "  payload:\n" + c.payload;
    auto created = apply(createOf(c.type, lines));
    jobIs(c.type, "{}");
    auto updated = apply(updateOf(lines));
    auto retold = apply(updateOf("  job_type: " + c.type + "\n" + lines));
    if (c.error.empty()) {
      EXPECT_TRUE(created.status) << created.status.error().message;
      EXPECT_EQ(created.sent, (std::vector<Sent>{{"POST", kJobs, createBody(c.type, c.sent)}}));
      const std::string put = c.sent == "{}" ? R"({"name":"n"})" : R"({"name":"n","payload":)" + c.sent + "}";
      for (const Applied* u : {&updated, &retold}) {
        EXPECT_TRUE(u->status) << u->status.error().message;
        EXPECT_EQ(u->sent, (std::vector<Sent>{{"GET", kJob, ""}, {"PUT", kJob, put}}));
        EXPECT_EQ(u->err, "");
      }
      continue;
    }
    const std::string refused = "errors applying YAML:\n  document 1: " + c.error;
    EXPECT_EQ(messageOf(created.status), refused);
    EXPECT_EQ(created.sent, std::vector<Sent>{});
    for (const Applied* u : {&updated, &retold}) {
      EXPECT_EQ(messageOf(u->status), refused);
      EXPECT_EQ(u->sent, (std::vector<Sent>{{"GET", kJob, ""}}));
      EXPECT_EQ(u->out, "");
    }
  }
}

// The service replaces a payload whole: an update sends the payload it
// holds with the keys the document edited, added or removed changed, and
// every other key as it was read, keys qv has no field for included. A
// payload the document leaves as it is, whatever its keys hold, is not sent;
// "payload: {}" still empties one.
TEST_F(JobPayload, AnUpdateChangesOnlyThePayloadKeysTheDocumentChanged) {
  const struct {
    std::string name;
    std::string type;
    std::string held;   // the payload the service holds
    std::string lines;  // the document's payload lines
    std::string sent;   // the payload sent; empty for none
  } cases[] = {
      {"a title edited", "task_creation", R"({"title":"T","zzKey":"k"})", "  payload:\n    title: T2\n",
       R"({"title":"T2","zzKey":"k"})"},
      {"a title unedited", "task_creation", R"({"title":"T","zzKey":"k"})", "  payload:\n    title: \"T\"\n", ""},
      {"tags added", "task_creation", R"({"title":"T","zzKey":"k"})", "  payload:\n    title: T\n    tags: [a]\n",
       R"({"title":"T","zzKey":"k","tags":["a"]})"},
      {"a description removed", "task_creation", R"({"title":"T","description":"D","zzKey":"k"})",
       "  payload:\n    title: T\n", R"({"title":"T","zzKey":"k"})"},
      {"a key held as null beside an edit", "task_creation", R"({"title":"T","tags":null,"zzKey":{"a":[1]}})",
       "  payload:\n    title: T2\n", R"({"title":"T2","tags":null,"zzKey":{"a":[1]}})"},
      {"a query edited", "ai_task_summary", R"({"query":"q","prompt":"p","model":"m"})",
       "  payload:\n    query: q2\n    prompt: p\n", R"({"query":"q2","prompt":"p","model":"m"})"},
      {"a title template added", "ai_task_summary", R"({"query":"q","model":"m"})",
       "  payload:\n    query: q\n    title_template: W\n", R"({"query":"q","model":"m","titleTemplate":"W"})"},
      {"a retention edited", "database_backup", R"({"retentionDays":7,"compress":"gzip"})",
       "  payload:\n    retention_days: 14\n", R"({"retentionDays":14,"compress":"gzip"})"},
      {"a data path removed", "database_backup", R"({"compression":"zstd","dataPath":"/d"})", "  payload:\n",
       R"({"compression":"zstd"})"},
      {"every read key empty, unedited", "database_backup", R"({"compression":"zstd"})", "  payload:\n", ""},
      {"every read key empty, unedited, as a mapping", "database_backup", R"({"compression":"zstd"})",
       "  payload:\n    retention_days: 0\n    data_path: \"\"\n", ""},
      {"no payload held, unedited", "task_creation", "null", "  payload:\n", ""},
      {"emptied on purpose", "task_creation", R"({"title":"T","zzKey":"k"})", "  payload: {}\n", "{}"},
      {"named as another type, a shared key added", "task_creation", R"({"title":"T","zzKey":"k"})",
       "  job_type: ai_task_summary\n  payload:\n    tags: [a]\n", R"({"title":"T","zzKey":"k","tags":["a"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jobIs(c.type, c.held);
    auto r = apply(updateOf(c.lines));
    EXPECT_TRUE(r.status) << r.status.error().message;
    const std::string put = c.sent.empty() ? R"({"name":"n"})" : R"({"name":"n","payload":)" + c.sent + "}";
    EXPECT_EQ(r.sent, (std::vector<Sent>{{"GET", kJob, ""}, {"PUT", kJob, put}}));
  }
}

// A payload that is not a mapping holds nothing apply could send as one.
TEST_F(JobPayload, APayloadThatIsNotAMappingIsRefused) {
  for (const std::string payload : {"  payload: [a]\n", "  payload: text\n", "  payload: 7\n"}) {
    SCOPED_TRACE(payload);
    auto created = apply(createOf("task_creation", payload));
    EXPECT_TRUE(messageOf(created.status)
                    .starts_with("errors applying YAML:\n  document 1: spec.payload must be a mapping, not "))
        << messageOf(created.status);
    EXPECT_EQ(created.sent, std::vector<Sent>{});
  }
}

// The service's payload of a job of another type than the three qv reads
// can hold keys qv has no field for: an update sends none unless the
// document asks for an empty one, and "payload:" with nothing under it (as
// the last release exported such a job) asks for nothing.
TEST_F(JobPayload, AJobWhosePayloadQvCannotReadKeepsIt) {
  for (const std::string type : {"report_generation", "custom_webhook", "preset_data_cleanup", ""}) {
    SCOPED_TRACE(type);
    jobIs(type);
    const struct {
      std::string lines;
      std::string sent;
    } updates[] = {
        {"", R"({"name":"n"})"},
        {"  payload:\n", R"({"name":"n"})"},
        {"  payload: null\n", R"({"name":"n"})"},
        {"  payload: {}\n", R"({"name":"n","payload":{}})"},
    };
    for (const auto& u : updates) {
      SCOPED_TRACE(u.lines);
      auto r = apply(updateOf(u.lines));
      EXPECT_TRUE(r.status) << r.status.error().message;
      EXPECT_EQ(r.sent, (std::vector<Sent>{{"GET", kJob, ""}, {"PUT", kJob, u.sent}}));
      EXPECT_EQ(r.err, "");
    }
  }
  // A create always carries a payload: the empty one.
  for (const std::string lines : {"", "  payload:\n", "  payload: {}\n"}) {
    auto r = apply(createOf("custom_webhook", lines));
    EXPECT_TRUE(r.status) << r.status.error().message;
    EXPECT_EQ(r.sent, (std::vector<Sent>{{"POST", kJobs, createBody("custom_webhook", "{}")}}));
  }
}

}  // namespace job_payload_test
