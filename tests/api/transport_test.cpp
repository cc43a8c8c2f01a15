/*
 * Checks api::transport::Perform, which runs one Request and returns either a Response with
 * status, body and bodyError, or an error whose message mostly begins with the method and the
 * quoted URL. StorageTransfer builds requests for presigned storage URLs, streaming an upload from
 * a file descriptor of stated size and sending none of the service's headers; the fake ObjectStore
 * and FakeService record what arrived. The later tests drive the Request hooks: onStatus runs once
 * before any body, onBody takes the pieces and stops the transfer by returning false, cancel is an
 * atomic flag another thread may set, and maxBodyBytes bounds what is kept.
 */
#include "api/transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/fake_service.h"
#include "support/object_store.h"
#include "support/reply_dropper.h"

namespace transport_test {

using testing_support::ObjectStore;

// A temporary file holding the given bytes, opened read-only for an upload. The ofstream is a
// temporary, so it is flushed and closed at the end of its statement, before open reads the file;
// the destructor closes the descriptor and deletes the file.
struct TempData {
  explicit TempData(const std::string& bytes) {
    path = (std::filesystem::temp_directory_path() / ("qv-upload-" + std::to_string(::getpid()))).string();
    std::ofstream(path, std::ios::binary) << bytes;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~TempData() {
    ::close(fd);
    std::filesystem::remove(path);
  }
  std::string path;
  int fd = -1;
};

// Deterministic letters that do not repeat every 26 bytes: i / 251 shifts the cycle every 251
// bytes, so byte 251 is 'q' ((1757 + 1) % 26 = 16) where the plain cycle gives 'p'. A misplaced or
// repeated read of the file then changes the content.
std::string pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = char('a' + (i * 7 + i / 251) % 26);
  return out;
}

TEST(StorageTransfer, UploadStreamsTheFileWithAKnownLengthAndOnlyOurHeaders) {
  ObjectStore store;
  const std::string bytes = pattern(300 * 1024);  // several reads of the file
  TempData file(bytes);
  auto request = api::transport::StorageTransfer("PUT", store.presignedURL("/bucket/report.pdf"));
  request.headers = {"Content-Type: application/pdf"};
  request.uploadFd = file.fd;
  // uploadSize is what Content-Length declares, so the body goes out with a known length rather
  // than chunked.
  request.uploadSize = static_cast<std::int64_t>(bytes.size());
  auto response = api::transport::Perform(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_LT(response->status, 300);
  EXPECT_EQ(store.get("/bucket/report.pdf"), bytes);

  auto sent = store.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/pdf");
  EXPECT_EQ(sent[0].header("Content-Length"), std::to_string(bytes.size()));
  // No chunked encoding and no Expect header to wait on, and neither the service's credentials nor
  // its channel header reach the store.
  EXPECT_FALSE(sent[0].hasHeader("Transfer-Encoding"));
  EXPECT_FALSE(sent[0].hasHeader("Expect"));
  EXPECT_FALSE(sent[0].hasHeader("Authorization"));
  EXPECT_FALSE(sent[0].hasHeader("X-QV-Channel"));
}

TEST(StorageTransfer, AFileShorterThanPromisedAbortsInsteadOfSendingAShortBody) {
  ObjectStore store;
  TempData file("only ten b");
  auto request = api::transport::StorageTransfer("PUT", store.presignedURL("/bucket/short"));
  request.uploadFd = file.fd;
  // Ten bytes are promised as 1000; the error's prefix spells the method "Put" before the quoted
  // URL, the same shape as the "Get" errors below.
  request.uploadSize = 1000;
  auto response = api::transport::Perform(request);
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().message.starts_with("Put \"" + store.url())) << response.error().message;
  EXPECT_FALSE(store.get("/bucket/short"));
}

TEST(StorageTransfer, DownloadReadsTheWholeBodyWithoutAnyHeaderOfOurs) {
  ObjectStore store;
  const std::string bytes = pattern(200 * 1024);
  store.put("/bucket/data.bin", bytes);
  auto response = api::transport::Perform(api::transport::StorageTransfer("GET", store.presignedURL("/bucket/data.bin")));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, bytes);
  auto sent = store.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].hasHeader("Authorization"));
  EXPECT_FALSE(sent[0].hasHeader("Content-Type"));

  // A missing object is no transport failure: Perform succeeds and reports 404, leaving the status
  // to the caller.
  auto missing = api::transport::Perform(api::transport::StorageTransfer("GET", store.presignedURL("/bucket/none")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(StorageTransfer, HasNoWholeRequestLimitButStopsStalledTransfers) {
  auto request = api::transport::StorageTransfer("PUT", "https://storage.example/x");
  // Zero means no limit on the whole transfer, so a long upload is not cut off; the connect
  // timeout and the low-speed settings still end one that stalls. Redirects are off for the PUT
  // and on for the GET.
  EXPECT_EQ(request.timeoutMs, 0);
  EXPECT_GT(request.connectTimeoutMs, 0);
  EXPECT_GT(request.lowSpeedBytes, 0);
  EXPECT_GT(request.lowSpeedSeconds, 0);
  EXPECT_FALSE(request.followRedirects);
  EXPECT_TRUE(api::transport::StorageTransfer("GET", "https://storage.example/x").followRedirects);
}

TEST(Transport, BodilessWritesSendAnEmptyBodyAndDeleteSendsNone) {
  testing_support::FakeService service;
  service.setFallback([](const testing_support::RecordedRequest&) { return testing_support::Reply::text(200, "ok"); });
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    // A default Request is a GET, which the streaming tests below rely on when they set only the
    // URL.
    api::transport::Request request;
    request.method = method;
    request.url = service.url() + "/x";
    auto response = api::transport::Perform(request);
    ASSERT_TRUE(response) << method << ": " << response.error().message;
    EXPECT_EQ(response->body, "ok");
  }
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 4u);
  // Requests are recorded in the loop's order, so the first three are POST, PUT and PATCH, each
  // declaring an empty body with Content-Length 0.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].header("Content-Length"), "0") << sent[i].method;
    EXPECT_EQ(sent[i].body, "");
  }
  EXPECT_EQ(sent[3].method, "DELETE");
  EXPECT_EQ(sent[3].body, "");
}

// A service that acts on a request and then closes the reused connection
// without replying: a write must then fail, not go out a second time on a new
// connection, or the service holds two of what it made. Reads may be sent
// again; the same connection still carries them.
TEST(Transport, AWriteIsNeverSentTwiceWhenItsReplyIsLostOnAReusedConnection) {
  for (const char* method : {"POST", "PATCH"}) {
    testing_support::FakeService service;
    service.setFallback([](const testing_support::RecordedRequest&) { return testing_support::Reply::text(200, "ok"); });
    // The dropper sits between client and service, forwarding every request but dropping the reply
    // to any method other than GET.
    testing_support::ReplyDropper dropper(service.url(), [](std::string_view m, std::string_view) { return m != "GET"; });
    auto send = [&](const char* verb, const char* path) {
      api::transport::Request request;
      request.method = verb;
      request.url = dropper.url() + path;
      return api::transport::Perform(request);
    };
    // Two GETs in a row leave a kept-alive connection for the write to reuse; reused() confirms
    // the second one went over it.
    ASSERT_TRUE(send("GET", "/before"));
    ASSERT_TRUE(send("GET", "/before"));
    EXPECT_EQ(dropper.reused(), 1) << "the harness must see the connection kept";
    (void)send(method, "/act");
    EXPECT_EQ(service.requestsFor(method, "/act").size(), 1u) << method;
    EXPECT_TRUE(send("GET", "/after")) << method;
  }
}

}  // namespace

namespace transport_test {

using testing_support::FakeService;

// A streamed body arrives piece by piece while the connection is still open,
// and the receiver can end the transfer once it has what it needs.
TEST(Transport, StreamedBodyReachesTheCallbackAsItArrivesAndTheReceiverCanStopIt) {
  FakeService fake;
  // The first event is queued before the request starts, so it is waiting when the transfer
  // begins.
  auto stream = fake.on("GET", "/stream").stream();
  stream.send("data: one\n\n");

  std::string received;
  api::transport::Request request;
  request.url = fake.url() + "/stream";
  request.timeoutMs = 0;
  // Pieces may come split or joined, so the callback searches the accumulated text; it sends the
  // second event only after the first is seen, and returns false once "two" has arrived, which
  // Perform reports as canceled.
  request.onBody = [&](std::string_view piece) {
    received += piece;
    if (received.find("one") != std::string::npos && received.find("two") == std::string::npos) {
      stream.send("data: two\n\n");
    }
    return received.find("two") == std::string::npos;
  };
  auto response = api::transport::Perform(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "Get \"" + fake.url() + "/stream\": canceled");
  EXPECT_EQ(received, "data: one\n\ndata: two\n\n");
}

TEST(Transport, StreamedBodyEndsAsAResponseWithoutABodyWhenTheServerClosesIt) {
  FakeService fake;
  auto stream = fake.on("GET", "/stream").stream();
  stream.send("a");
  stream.send("b");
  stream.close();

  std::string received;
  api::transport::Request request;
  request.url = fake.url() + "/stream";
  request.onBody = [&](std::string_view piece) {
    received += piece;
    return true;
  };
  auto response = api::transport::Perform(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(received, "ab");
  // onBody took every piece, so body stays empty even though the transfer ended normally.
  EXPECT_EQ(response->body, "");
}

// An event stream is known to be open before its first event arrives, and a
// refused stream is left unread.
TEST(Transport, TheStatusIsReportedOnceBeforeAnyOfTheBody) {
  FakeService fake;
  auto stream = fake.on("GET", "/stream").stream();
  std::vector<std::string> seen;
  api::transport::Request request;
  request.url = fake.url() + "/stream";
  request.timeoutMs = 0;
  // The event is sent only from inside onStatus, so seeing the status first proves the order
  // rather than a timing accident.
  request.onStatus = [&](long status) {
    seen.push_back("status " + std::to_string(status));
    stream.send("event");
    stream.close();
    return true;
  };
  request.onBody = [&](std::string_view piece) {
    seen.push_back(std::string(piece));
    return true;
  };
  auto response = api::transport::Perform(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(seen, (std::vector<std::string>{"status 200", "event"}));

  fake.on("GET", "/refused").reply(401, "no entry");
  seen.clear();
  request.url = fake.url() + "/refused";
  // Returning false refuses the reply: Perform reports canceled, and onBody, still set, never sees
  // the 401 body.
  request.onStatus = [&](long status) {
    seen.push_back("status " + std::to_string(status));
    return false;
  };
  response = api::transport::Perform(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "Get \"" + fake.url() + "/refused\": canceled");
  EXPECT_EQ(seen, std::vector<std::string>{"status 401"});
}

// A quiet connection (no bytes arrive) still ends when another thread asks.
TEST(Transport, CancellingFromAnotherThreadEndsAQuietTransfer) {
  FakeService fake;
  auto stream = fake.on("GET", "/stream").stream();
  std::atomic<bool> cancel{false};
  api::transport::Request request;
  request.url = fake.url() + "/stream";
  request.timeoutMs = 0;
  // The flag is set only once the stream has a connection, and the stream sends nothing, so the
  // transfer must notice it without any bytes arriving.
  request.cancel = &cancel;
  request.onBody = [](std::string_view) { return true; };

  std::thread canceller([&] {
    stream.waitForConnections(1);
    cancel.store(true);
  });
  auto response = api::transport::Perform(request);
  // Joining before the assertions keeps a joinable thread from being destroyed, or outliving the
  // captured locals, when an ASSERT returns early.
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "Get \"" + fake.url() + "/stream\": canceled");
}

TEST(Transport, ATransferCancelledBeforeItStartsSendsNothing) {
  FakeService fake;
  fake.on("GET", "/x").reply(200, "body");
  // Already set, the flag stops the transfer before any connection, so the service records no
  // request.
  std::atomic<bool> cancel{true};
  api::transport::Request request;
  request.url = fake.url() + "/x";
  request.cancel = &cancel;
  auto response = api::transport::Perform(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "Get \"" + fake.url() + "/x\": canceled");
  EXPECT_EQ(fake.requestCount(), 0u);
}

// What arrives past the limit is refused and what arrived dropped; a caller
// that keeps the status gets the refusal as the body's failure.
TEST(Transport, ABodyPastItsLimitIsRefused) {
  FakeService fake;
  fake.on("GET", "/big").reply(200, std::string(1000, 'x'));
  api::transport::Request request;
  request.url = fake.url() + "/big";
  // The limit is inclusive: a 1000-byte body fits 1000, while one byte less of room refuses it
  // with a message that carries no URL.
  request.maxBodyBytes = 1000;
  auto fits = api::transport::Perform(request);
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->body.size(), 1000u);

  request.maxBodyBytes = 999;
  auto refused = api::transport::Perform(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "response too large");

  // With keepStatusOnBodyFailure the reply still counts as received: the status survives, the
  // refusal moves to bodyError, and what arrived is dropped.
  request.keepStatusOnBodyFailure = true;
  auto kept = api::transport::Perform(request);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->status, 200);
  EXPECT_EQ(kept->bodyError, "response too large");
  EXPECT_EQ(kept->body, "");
}

// libcurl refuses a header line past its bound as "Out of memory": the
// failure names the header and the bound, and is no body's, whether or not
// the caller keeps the status of a reply whose body failed.
TEST(Transport, AHeaderPastItsBoundIsNamedWithTheBound) {
  FakeService fake;
  // One Date header of 10 << 20 = 10,485,760 bytes, far past the 102400-byte bound the message
  // names.
  fake.on("GET", "/x").reply(200, "{}", {{"Date", std::string(10 << 20, 'x')}});
  api::transport::Request request;
  request.url = fake.url() + "/x";
  for (bool keepStatus : {false, true}) {
    request.keepStatusOnBodyFailure = keepStatus;
    auto refused = api::transport::Perform(request);
    // The streamed text dereferences the response, but it is evaluated only when the assertion
    // fails, that is, when a response exists.
    ASSERT_FALSE(refused) << refused->bodyError;
    EXPECT_EQ(refused.error().message,
              "Get \"" + fake.url() + "/x\": a reply header is longer than 102400 bytes, the most one may hold");
  }
}

// No exception may unwind through libcurl: one thrown by a callback ends the
// transfer with its reason.
TEST(Transport, AnExceptionInACallbackEndsTheTransferWithAnError) {
  FakeService fake;
  fake.on("GET", "/x").reply(200, "body");
  api::transport::Request request;
  request.url = fake.url() + "/x";
  // bad_alloc is reported as "out of memory" and another exception by its what() text, each after
  // the method-and-URL prefix.
  request.onBody = [](std::string_view) -> bool { throw std::bad_alloc(); };
  auto body = api::transport::Perform(request);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "Get \"" + fake.url() + "/x\": out of memory");

  // onBody still throws, but onStatus runs first, so its exception is the one reported.
  request.onStatus = [](long) -> bool { throw std::runtime_error("status refused"); };
  auto status = api::transport::Perform(request);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Get \"" + fake.url() + "/x\": status refused");
}

}  // namespace
