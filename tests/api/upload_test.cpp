/*
 * Checks api::Client's transfers to and from presigned storage URLs and the three-step file upload
 * built on them. UploadToPresignedURL sends bytes from a descriptor or a string, DownloadFromURL
 * fetches bytes whole or through a callback up to a bound, and both turn refusals, cut-short
 * replies and bad URLs into distinct messages. UploadFileWithOptions asks the service to prepare
 * an upload, PUTs the file to the URL the reply names, then asks the service to confirm. UploadRig
 * wires a FakeService and an ObjectStore together so that any one step can be made to fail.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/json_value.h"
#include "endpoint_check.h"
#include "support/fake_service.h"
#include "support/object_store.h"
#include "support/raw_reply_server.h"
#include "support/temp_home.h"

namespace upload_test {

using testing_support::FakeService;
using testing_support::ObjectStore;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::TempHome;

// Bytes that a text-mode or NUL-terminated path would damage.
std::string sampleBytes(size_t size) {
  // Each byte is (i × 131 + i / 7) % 256, so values above 127 occur from i = 1 on; then the first
  // four bytes become a carriage return, a line feed, a NUL and 0x1A. The length argument to
  // std::string is needed because the literal holds a NUL where a plain char pointer would end.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) % 256);
  bytes.replace(0, 4, std::string("\r\n\0\x1a", 4));
  return bytes;
}

class OpenFile {
 public:
  // The descriptor is -1 when open fails, which callers check with ASSERT_GE before use; the
  // destructor closes only a valid one.
  explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// What reaches the store is the bytes and their type, and nothing of the
// service's own headers.
void expectStorageRequest(const RecordedRequest& put, const std::string& type, size_t size) {
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.header("Content-Type"), type);
  EXPECT_EQ(put.header("Content-Length"), std::to_string(size));
  EXPECT_FALSE(put.hasHeader("Transfer-Encoding"));
  EXPECT_FALSE(put.hasHeader("Expect"));
  EXPECT_FALSE(put.hasHeader("Authorization"));
  EXPECT_FALSE(put.hasHeader("X-QV-Channel"));
}

TEST(UploadToPresignedURL, StreamsAFileWithItsExactTypeAndLengthAndNoServiceHeaders) {
  testing_support::ClientEnv env;
  TempHome dir;
  // 17 is odd, so the length is no multiple of any power-of-two buffer size.
  const std::string bytes = sampleBytes(300 * 1024 + 17);
  dir.write("big.bin", bytes);
  ObjectStore store;
  api::Client client = api::NewClient("http://127.0.0.1:1", "secret");
  OpenFile file(dir.path() / "big.bin");
  ASSERT_GE(file.fd(), 0);

  auto sent = client.UploadToPresignedURL(store.presignedURL("/bucket/u1/big.bin"), file.fd(),
                                          "application/x-custom; v=1", static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(store.get("/bucket/u1/big.bin"), bytes);
  auto requests = store.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The target keeps the presigned query string exactly as given.
  EXPECT_EQ(requests[0].target, "/bucket/u1/big.bin?X-Amz-Expires=900&X-Amz-Signature=fake");
  expectStorageRequest(requests[0], "application/x-custom; v=1", bytes.size());
}

TEST(UploadToPresignedURL, SendsBytesHeldInMemoryTheSameWay) {
  testing_support::ClientEnv env;
  const std::string bytes = sampleBytes(4099);
  ObjectStore store;
  api::Client client = api::NewClient("http://127.0.0.1:1", "secret");
  ASSERT_TRUE(client.UploadToPresignedURL(store.presignedURL("/b/copy"), bytes, "image/png"));
  EXPECT_EQ(store.get("/b/copy"), bytes);
  auto requests = store.requests();
  ASSERT_EQ(requests.size(), 1u);
  expectStorageRequest(requests[0], "image/png", bytes.size());

  // An empty string still stores an object, declared with Content-Length 0.
  ASSERT_TRUE(client.UploadToPresignedURL(store.presignedURL("/b/empty"), std::string(), "text/plain"));
  EXPECT_EQ(store.get("/b/empty"), "");
  expectStorageRequest(store.requests().back(), "text/plain", 0);
}

TEST(UploadToPresignedURL, ReportsRefusalsTransportFailuresAndBadURLs) {
  testing_support::ClientEnv env;
  ObjectStore store;
  store.on("PUT", "/denied").reply(403, "<Error><Code>AccessDenied</Code></Error>", {{"Content-Type", "application/xml"}});
  store.on("PUT", "/moved").reply(307, "", {{"Location", store.url() + "/elsewhere"}});
  store.on("PUT", "/broken").reply(500);
  api::Client client = api::NewClient("http://127.0.0.1:1", "secret");
  struct FailCase {
    std::string url;
    std::string message;  // exact, or a prefix when it ends in ": "
  };
  // Failures come from two stages: the empty URL and the one with a space are refused while the
  // request is built, while the closed port and the ftp scheme reach the transfer. The 307, 403
  // and 500 replies all count as failures and append the store's reply text.
  const FailCase cases[] = {
      {store.url() + "/denied", "upload failed with status 403: <Error><Code>AccessDenied</Code></Error>"},
      // A redirect did not store the bytes: not a success.
      {store.url() + "/moved", "upload failed with status 307: "},
      {store.url() + "/broken", "upload failed with status 500: "},
      {"http://127.0.0.1:1/closed", "failed to upload file: "},
      {"ftp://127.0.0.1/file", "failed to upload file: "},
      {"", "failed to create upload request: invalid URL \"\""},
      {store.url() + "/a b", "failed to create upload request: invalid URL "},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.url);
    auto sent = client.UploadToPresignedURL(c.url, std::string("data"), "text/plain");
    ASSERT_FALSE(sent);
    // A message ending in "URL " is matched as a prefix too, so the case with a space fixes only
    // the wording before the quoted URL.
    if (c.message.ends_with(": ") || c.message.ends_with("URL ")) {
      EXPECT_TRUE(sent.error().message.starts_with(c.message)) << sent.error().message;
    } else {
      EXPECT_EQ(sent.error().message, c.message);
    }
  }
  // The 307 was not followed: nothing was written at the Location target.
  EXPECT_FALSE(store.get("/elsewhere").has_value());
}

TEST(DownloadFromURL, ReturnsTheBytesWithoutServiceHeaders) {
  testing_support::ClientEnv env;
  ObjectStore store;
  const std::string bytes = sampleBytes(70 * 1024);
  store.put("/bucket/file.bin", bytes);
  api::Client client = api::NewClient("http://127.0.0.1:1", "secret");
  auto got = client.DownloadFromURL(store.presignedURL("/bucket/file.bin"));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, bytes);
  auto requests = store.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/bucket/file.bin?X-Amz-Expires=900&X-Amz-Signature=fake");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  EXPECT_FALSE(requests[0].hasHeader("X-QV-Channel"));
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
}

TEST(DownloadFromURL, FollowsAStorageRedirectAndReportsFailures) {
  testing_support::ClientEnv env;
  ObjectStore store;
  store.put("/real", "payload");
  store.on("GET", "/alias").reply(302, "", {{"Location", store.url() + "/real"}});
  api::Client client = api::NewClient("http://127.0.0.1:1", "secret");
  // Unlike an upload, a download follows the 302 and returns the target's bytes.
  auto redirected = client.DownloadFromURL(store.url() + "/alias");
  ASSERT_TRUE(redirected) << redirected.error().message;
  EXPECT_EQ(*redirected, "payload");

  auto missing = client.DownloadFromURL(store.url() + "/nothing-here");
  ASSERT_FALSE(missing);
  // A download refusal names only the status, without the reply text an upload refusal appends.
  EXPECT_EQ(missing.error().message, "download failed with status 404");
  auto closed = client.DownloadFromURL("http://127.0.0.1:1/x");
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message.starts_with("failed to download: ")) << closed.error().message;
}

// The streamed download hands the bytes on as they come and stops at the
// bound: a store that sends more, or never stops, costs no more than that,
// and every byte up to the bound is handed on, so that a caller asking for
// one byte more than it holds sees that the body is longer.
TEST(DownloadFromURL, StreamedPiecesStopAtTheBound) {
  testing_support::ClientEnv env;
  ObjectStore store;
  store.put("/object", "payload");
  api::Client client = api::NewClient("http://127.0.0.1:1", "secret");
  std::string got;
  auto collect = [&](std::string_view piece) { got += piece; };
  // The bound is inclusive: the seven bytes of "payload" fit a bound of 7.
  auto whole = client.DownloadFromURL(store.url() + "/object", 7, collect);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(got, "payload");

  got.clear();
  // With a bound of 6 the call fails, yet the first six bytes were already handed on; without a
  // fourth argument the message ends in "expected".
  auto longer = client.DownloadFromURL(store.url() + "/object", 6, collect);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message, "failed to read download response: longer than the 6 bytes expected");
  EXPECT_EQ(got, "payloa");

  // The stream sends 1 MiB and stays open during the call, so only the bound ends this download;
  // exactly 1000 bytes reach the callback, and the fourth argument replaces "expected" in the
  // message.
  auto endless = store.on("GET", "/endless").stream(200, "application/octet-stream");
  endless.send(std::string(1 << 20, 'x'));
  got.clear();
  auto unending = client.DownloadFromURL(store.url() + "/endless", 1000, collect, "a copy may hold");
  ASSERT_FALSE(unending);
  EXPECT_EQ(unending.error().message,
            "failed to read download response: longer than the 1000 bytes a copy may hold");
  EXPECT_EQ(got, std::string(1000, 'x'));
  endless.close();

  got.clear();
  // For a refusal the callback receives nothing and the error carries httpStatus.
  auto missing = client.DownloadFromURL(store.url() + "/nothing-here", 100, collect);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "download failed with status 404");
  EXPECT_EQ(missing.error().httpStatus, 404);
  EXPECT_EQ(got, "") << "a refusal's body is not the object";
}

// Storage replies whose body breaks off before its announced length.
TEST(PresignedTransfers, ABodyCutShortIsReportedAsUnreadable) {
  testing_support::ClientEnv env;
  // Builds a raw reply announcing 40 bytes more than it sends: for "<Error>AccessDen", 16 bytes,
  // the header says Content-Length: 56 and only the 16 follow.
  auto cut = [](int status, const std::string& partial) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(partial.size() + 40) +
           "\r\n\r\n" + partial;
  };
  api::Client client = api::NewClient("http://127.0.0.1:1", "secret");
  struct Case {
    const char* label;
    bool upload;
    int status;
    std::string message;  // exact, or a prefix when it ends in ": " or "\""
  };
  // Where the status is a refusal, its status message or prefix wins even though the body was cut;
  // only where the status meant success does the cut body surface as a read or upload failure.
  const Case cases[] = {
      {"download of a cut file", false, 200, "failed to read download response: "},
      {"download refused, body cut", false, 404, "download failed with status 404"},
      {"upload refused, text cut", true, 403, "upload failed with status 403: "},
      {"upload acknowledged, reply cut", true, 200, "failed to upload file: Put \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::RawReplyServer storage(cut(c.status, "<Error>AccessDen"));
    std::string url = storage.url() + "/bucket/k?sig=1";
    auto outcome = c.upload ? endpoint_check::done(client.UploadToPresignedURL(url, std::string("bytes"), "text/plain"))
                            : endpoint_check::done(client.DownloadFromURL(url));
    ASSERT_FALSE(outcome);
    if (c.message.ends_with(": ") || c.message.ends_with("\"")) {
      EXPECT_TRUE(outcome.error().message.starts_with(c.message)) << outcome.error().message;
    } else {
      EXPECT_EQ(outcome.error().message, c.message);
    }
    // One connection per case: a cut reply is not retried.
    EXPECT_EQ(storage.connections(), 1);
  }
}

// A service and a store wired together the way a real upload runs: the
// prepare reply points the bytes at the store, and confirming notes whether
// the bytes were already there.
struct UploadRig {
  testing_support::ClientEnv env;
  TempHome dir;
  ObjectStore store;
  FakeService service;
  // Set by the confirm handler to whether the object already exists, showing the PUT finished
  // before the confirm; atomic so the handler's write and the test's later read are ordered.
  std::atomic<bool> bytesStoredAtConfirm{false};

  // An empty prepareReply selects the working reply built from the store's presigned URL for
  // /bucket/k1, with resource r1 in status pending. The confirm handler captures this; since
  // service is declared after store, the service and its handlers are destroyed first.
  explicit UploadRig(const std::string& prepareReply = "") {
    std::string storeURL = store.presignedURL("/bucket/k1");
    service.on("POST", "/api/v1/resources/upload").respond([prepareReply, storeURL](const RecordedRequest&) {
      if (!prepareReply.empty()) return Reply::json(200, prepareReply);
      return Reply::json(200, R"({"resource":{"id":"r1","originalName":"report.png","processingStatus":"pending"},)"
                              R"("uploadUrl":")" + storeURL + R"(","fileKey":"k1"})");
    });
    service.on("POST", "/api/v1/resources/r1/confirm").respond([this](const RecordedRequest&) {
      bytesStoredAtConfirm = store.get("/bucket/k1").has_value();
      return Reply::json(200, R"({"id":"r1","processingStatus":"ready"})");
    });
  }
  // Each call builds a new client aimed at the fake service.
  api::Client client() const { return api::NewClient(service.url(), "secret"); }
  std::vector<RecordedRequest> calls(const std::string& method, const std::string& path) const {
    return service.requestsFor(method, path);
  }
};

TEST(UploadFileWithOptions, PreparesSendsAndConfirmsReturningThePreparedRecord) {
  UploadRig rig;
  const std::string bytes = sampleBytes(12345);
  rig.dir.write("shots/report.png", bytes);
  const std::string path = (rig.dir.path() / "shots/report.png").string();

  auto uploaded = rig.client().UploadFileWithOptions(path, std::string("todolist"), std::string("t1"),
                                                     std::string("/docs"),
                                                     *api::JsonValue::parse(R"({"sha256":"ab","synced":true})"));
  ASSERT_TRUE(uploaded) << uploaded.error().message;
  EXPECT_EQ(uploaded->id, "r1");
  EXPECT_EQ(uploaded->processingStatus, "pending");  // as prepared, not re-read
  auto prepares = rig.calls("POST", "/api/v1/resources/upload");
  ASSERT_EQ(prepares.size(), 1u);
  // The prepare body holds the base name without the "shots/" folder, a type judged from the .png
  // extension, the size in bytes, the optional fields given, a fixed uploadMethod, and the
  // metadata as parsed.
  EXPECT_EQ(prepares[0].body, R"({"originalName":"report.png","mimeType":"image/png","fileSize":12345,)"
                              R"("entityType":"todolist","entityId":"t1","uploadMethod":"cli_upload",)"
                              R"("path":"/docs","metadata":{"sha256":"ab","synced":true}})");
  EXPECT_EQ(rig.store.get("/bucket/k1"), bytes);
  ASSERT_EQ(rig.store.requests().size(), 1u);
  expectStorageRequest(rig.store.requests()[0], "image/png", bytes.size());
  ASSERT_EQ(rig.calls("POST", "/api/v1/resources/r1/confirm").size(), 1u);
  EXPECT_TRUE(rig.bytesStoredAtConfirm);
}

TEST(UploadFileWithOptions, LeavesOutWhatWasNotGiven) {
  UploadRig rig;
  rig.dir.write("README", "hello");
  // std::nullopt for entity type, entity id and path, and a default JsonValue, leave all four keys
  // out of the prepare body.
  auto uploaded = rig.client().UploadFileWithOptions((rig.dir.path() / "README").string(), std::nullopt,
                                                     std::nullopt, std::nullopt, api::JsonValue());
  ASSERT_TRUE(uploaded) << uploaded.error().message;
  auto prepares = rig.calls("POST", "/api/v1/resources/upload");
  ASSERT_EQ(prepares.size(), 1u);
  // A name without an extension gets application/octet-stream, both in the prepare body and on the
  // PUT.
  EXPECT_EQ(prepares[0].body, R"({"originalName":"README","mimeType":"application/octet-stream","fileSize":5,)"
                              R"("uploadMethod":"cli_upload"})");
  expectStorageRequest(rig.store.requests().at(0), "application/octet-stream", 5);
}

TEST(UploadFileWithOptions, StopsAtTheFirstFailingStepWithItsMessage) {
  // Members after message have defaults, so a case lists only the flags it needs; prepareStatus
  // matters only when prepareReply replaces the rig's route.
  struct FailCase {
    const char* label;
    std::string prepareReply;  // empty: the rig's working reply
    int prepareStatus = 200;
    int storeStatus = 0;    // 0: the store accepts
    int confirmStatus = 0;  // 0: the confirm succeeds
    std::string message;    // exact, or a prefix when it ends in ": "
    bool reachesStore = false;
    bool confirms = false;
  };
  // Service errors surface as "API error: " plus the reply's text, read from "message" in the
  // prepare refusal and from "error" in the confirm refusal. A resource given as a string fails
  // decoding, while a decoded reply lacking the id or the URL gets its own message.
  const FailCase cases[] = {
      {"service refuses the prepare", R"({"message":"quota exceeded"})", 413, 0, 0,
       "failed to prepare upload: API error: quota exceeded"},
      {"prepare reply that does not decode", R"({"resource":"r1","uploadUrl":"x"})", 200, 0, 0,
       "failed to prepare upload: failed to unmarshal response: "},
      {"prepare reply without a resource", R"({"uploadUrl":"http://127.0.0.1:1/x"})", 200, 0, 0,
       "failed to prepare upload: the reply names no resource ID"},
      {"prepare reply without a resource id", R"({"resource":{"originalName":"a"},"uploadUrl":"http://127.0.0.1:1/x"})",
       200, 0, 0, "failed to prepare upload: the reply names no resource ID"},
      {"prepare reply without an upload URL", R"({"resource":{"id":"r1"},"fileKey":"k"})", 200, 0, 0,
       "failed to prepare upload: the reply carries no upload URL"},
      {"storage refuses the bytes", "", 200, 403, 0,
       "failed to upload to storage: upload failed with status 403: <Error>denied</Error>", true},
      {"confirm fails", "", 200, 0, 404, "failed to confirm upload: API error: no such upload", true, true},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh rig per case, so routes replaced for one case do not carry into the next.
    UploadRig rig;
    if (!c.prepareReply.empty()) {
      rig.service.on("POST", "/api/v1/resources/upload").replyJSON(c.prepareStatus, c.prepareReply);
    }
    if (c.storeStatus) rig.store.on("PUT", "/bucket/k1").reply(c.storeStatus, "<Error>denied</Error>");
    if (c.confirmStatus) {
      rig.service.on("POST", "/api/v1/resources/r1/confirm").replyJSON(c.confirmStatus, R"({"error":"no such upload"})");
    }
    rig.dir.write("a.txt", "abc");
    auto uploaded = rig.client().UploadFileWithOptions((rig.dir.path() / "a.txt").string(), std::nullopt,
                                                       std::nullopt, std::nullopt, api::JsonValue());
    ASSERT_FALSE(uploaded);
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(uploaded.error().message.starts_with(c.message)) << uploaded.error().message;
    } else {
      EXPECT_EQ(uploaded.error().message, c.message);
    }
    // Each step runs only after the one before succeeded: a failed prepare sends nothing to the
    // store, and a refused PUT sends no confirm.
    EXPECT_EQ(rig.store.requests().size(), c.reachesStore ? 1u : 0u);
    EXPECT_EQ(rig.calls("POST", "/api/v1/resources/r1/confirm").size(), c.confirms ? 1u : 0u);
  }
}

TEST(UploadFileWithOptions, RefusesMissingFilesFoldersAndPipesBeforeAnyRequest) {
  UploadRig rig;
  std::filesystem::create_directories(rig.dir.path() / "photos");
  const std::string missing = (rig.dir.path() / "nope.pdf").string();
  // The trailing slash is kept and appears in the message as given.
  const std::string folder = (rig.dir.path() / "photos").string() + "/";
  const std::string pipe = (rig.dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct RefusalCase {
    std::string path;
    std::string message;
  };
  const RefusalCase cases[] = {
      {missing, "failed to open file: open " + missing + ": no such file or directory"},
      {folder, "cannot upload a directory: " + folder + " (use 'qv sync' to sync a folder)"},
      // Opening a pipe without a writer must neither hang nor send it as empty.
      {pipe, "cannot upload " + pipe + ": not a regular file"},
  };
  for (const RefusalCase& c : cases) {
    auto uploaded = rig.client().UploadFileWithOptions(c.path, std::string("todolist"), std::string("t1"),
                                                       std::nullopt, api::JsonValue());
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error().message, c.message);
  }
  // None of the three refusals reached the service or the store: each is decided before the
  // prepare request.
  EXPECT_EQ(rig.service.requestCount(), 0u);
  EXPECT_TRUE(rig.store.requests().empty());
}

}  // namespace
