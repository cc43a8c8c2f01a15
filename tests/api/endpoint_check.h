// Table-driven checks of endpoint operations against the fake service: each
// case makes one call, names the exact request that must reach the service,
// and compares a text made from the result, so what the reply decodes into
// is checked in the same row as what was sent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "support/fake_service.h"
#include "support/service_client.h"
#include "util/result.h"

namespace endpoint_check {

inline constexpr const char* kUserToken = "user-token";

// A fake service and a client of it holding the user's token.
struct ServiceFixture : testing_support::ServiceClient {
  ServiceFixture() : ServiceClient(kUserToken) {}
};

using Call = std::function<util::Result<std::string>(const api::Client&)>;

struct Case {
  std::string name;
  std::string method;
  std::string target;  // raw request target below "/api/v1", query included
  std::string body;    // exact JSON text sent; "" when the request has none
  std::string reply;   // the service's reply
  Call call;
  std::string want;  // what call makes of the decoded reply
  int replyStatus = 200;
};

// A result reduced to the text a case compares.
template <typename T, typename Show>
util::Result<std::string> show(const util::Result<T>& result, Show showValue) {
  if (!result) return std::unexpected(result.error());
  return std::string(showValue(*result));
}

// A record's ID, and the IDs of a list joined by commas: what most cases
// compare a decoded reply by.
template <typename Record>
std::string idOf(const Record& r) {
  return r.id;
}
template <typename Record>
std::string idsOf(const std::vector<Record>& list) {
  std::string out;
  for (const auto& r : list) out += (out.empty() ? "" : ",") + r.id;
  return out;
}

// "ok" for a call that succeeded, for the calls whose whole result is that.
inline util::Result<std::string> done(const util::Status& status) {
  if (!status) return std::unexpected(status.error());
  return std::string("ok");
}
template <typename T>
util::Result<std::string> done(const util::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return std::string("ok");
}

inline void runCases(const std::vector<Case>& cases) {
  ServiceFixture fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = c.reply;
    int status = c.replyStatus;
    fixture.service.setFallback([reply, status](const testing_support::RecordedRequest&) {
      return testing_support::Reply::json(status, reply);
    });
    fixture.service.clearRequests();

    auto got = c.call(fixture.client);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.want);

    auto requests = fixture.service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, "/api/v1" + c.target);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(sent.header("Authorization").value_or(""), std::string("Bearer ") + kUserToken);
  }
}

// The request body one call sends, for the shape tests.
inline std::string bodySentBy(const std::function<void(const api::Client&)>& call, std::string reply = "{}") {
  ServiceFixture fixture;
  fixture.service.setFallback(
      [reply](const testing_support::RecordedRequest&) { return testing_support::Reply::json(200, reply); });
  call(fixture.client);
  auto requests = fixture.service.requests();
  if (requests.size() != 1) {
    ADD_FAILURE() << "expected one request, got " << requests.size();
    return "";
  }
  return requests[0].body;
}

// What one call gives back for a scripted reply.
template <typename Call>
auto replyTo(Call call, int status, std::string body) {
  ServiceFixture fixture;
  fixture.service.setFallback([status, body](const testing_support::RecordedRequest&) {
    return testing_support::Reply::json(status, body);
  });
  return call(fixture.client);
}

// A record's free object (metadata) read back as JSON text, for the
// metadata shape checks below.
struct MetadataReader {
  std::string name;
  Call read;  // reads one record and gives its metadata's JSON text
  // Wraps one record into the whole reply (a list envelope); identity when
  // empty.
  std::function<std::string(const std::string&)> reply;
};

template <typename Record>
util::Result<std::string> metadataOf(const util::Result<Record>& record) {
  if (!record) return std::unexpected(record.error());
  return record->metadata.dump();
}

// Metadata must be a JSON object on reading: an object is kept as sent, null
// or a missing key leaves it empty, and any other JSON type fails the read
// naming the key, like every other wrong type.
inline void expectMetadataMustBeAnObject(const std::vector<MetadataReader>& readers) {
  ServiceFixture fixture;
  auto attempt = [&](const MetadataReader& r, const std::string& record) {
    std::string body = r.reply ? r.reply(record) : record;
    fixture.service.setFallback(
        [body](const testing_support::RecordedRequest&) { return testing_support::Reply::json(200, body); });
    return r.read(fixture.client);
  };
  struct Good {
    const char* record;
    const char* want;
  };
  const Good goods[] = {
      {R"({"id":"x","metadata":{"b":1,"a":[true,null]}})", R"({"b":1,"a":[true,null]})"},
      {R"({"id":"x","metadata":{}})", "{}"},
      {R"({"id":"x","metadata":null})", "null"},
      {R"({"id":"x"})", "null"},
  };
  for (const MetadataReader& r : readers) {
    for (const Good& good : goods) {
      SCOPED_TRACE(r.name + " " + good.record);
      auto got = attempt(r, good.record);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, good.want);
    }
    for (const char* metadata : {R"("k=v")", "[1,2]", "7", "true"}) {
      SCOPED_TRACE(r.name + " " + metadata);
      auto got = attempt(r, std::string(R"({"id":"x","metadata":)") + metadata + "}");
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: ")) << got.error().message;
      EXPECT_NE(got.error().message.find("metadata"), std::string::npos) << got.error().message;
    }
  }
}

}  // namespace endpoint_check
