#include "api/transport.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "text/utf8.h"


namespace api::transport {
namespace {

// The handful of libcurl entry points the client uses, resolved at run time.
struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

Curl curl;
std::string loadError;
std::once_flag loadOnce;

template <typename F>
bool resolve(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  if (!out) loadError = fmt::format("libcurl: missing symbol {}", name);
  return out != nullptr;
}

void load() {
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    loadError = fmt::format("cannot load libcurl (libcurl.so.4): {}", why ? why : "not found");
    return;
  }
  bool ok = resolve(lib, "curl_global_init", curl.global_init) && resolve(lib, "curl_easy_init", curl.easy_init) &&
            resolve(lib, "curl_easy_setopt", curl.easy_setopt) &&
            resolve(lib, "curl_easy_perform", curl.easy_perform) &&
            resolve(lib, "curl_easy_getinfo", curl.easy_getinfo) &&
            resolve(lib, "curl_easy_cleanup", curl.easy_cleanup) &&
            resolve(lib, "curl_easy_reset", curl.easy_reset) &&
            resolve(lib, "curl_easy_strerror", curl.easy_strerror) &&
            resolve(lib, "curl_slist_append", curl.slist_append) &&
            resolve(lib, "curl_slist_free_all", curl.slist_free_all);
  if (!ok) return;
  if (CURLcode rc = curl.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    loadError = fmt::format("libcurl initialisation failed: {}", curl.easy_strerror(rc));
  }
}

// Idle handles kept for reuse: a handle keeps its connections open, so the
// next request to the same host skips the TCP and TLS handshakes.
class HandlePool {
 public:
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return curl.easy_init();
  }
  void give(CURL* handle) {
    curl.easy_reset(handle);
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(handle);
      return;
    }
    curl.easy_cleanup(handle);
  }

 private:
  static constexpr std::size_t kMaxIdle = 8;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

HandlePool& pool() {
  // Never destroyed: worker threads may still hold handles at exit.
  static HandlePool* instance = new HandlePool;
  return *instance;
}

// Where the body goes, and why it stopped when the receiving side ended it.
struct BodySink {
  std::string* body;
  const std::function<bool(std::string_view)>* onBody;
  const std::atomic<bool>* cancel;
  std::size_t maxBytes;  // of an in-memory body; 0: no limit
  std::size_t expansionCheckFrom = 0;
  std::string stopReason;
  const std::function<bool(long)>* onStatus = nullptr;
  CURL* handle = nullptr;
  bool followRedirects = false;
  bool statusReported = false;
  bool overflow = false;
  bool sized = false;  // the body's room was set from the announced length
  std::string* date = nullptr;  // where the final reply's Date goes
  bool inHeaders = false;       // a status line came, its block has not ended
};

// The longest header line libcurl takes; a longer one ends the transfer as
// "Out of memory", which would blame the body or the machine.
constexpr std::size_t kMaxHeaderLine = CURL_MAX_HTTP_HEADER;

// The most room set aside up front for a body whose length the reply
// announces: the header is the peer's word, so a larger body grows as it
// arrives rather than on trust.
constexpr curl_off_t kMaxBodyReserve = curl_off_t{64} << 20;

// Sets aside room for the whole body once its length is known, so a large
// reply is copied once instead of at every doubling of the buffer (on a
// multi-megabyte list the regrowth costs more than the parse).
void reserveAnnounced(BodySink& sink) {
  sink.sized = true;
  curl_off_t length = -1;
  if (curl.easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
  // A body allowed past the usual cap is taken at its word up to its own
  // limit: regrowing a list of hundreds of megabytes would hold two copies.
  // Room set aside but never written takes no memory.
  length = std::min(length, sink.expansionCheckFrom > 0 ? static_cast<curl_off_t>(sink.maxBytes) : kMaxBodyReserve);
  if (sink.maxBytes > 0) length = std::min(length, static_cast<curl_off_t>(sink.maxBytes));
  sink.body->reserve(sink.body->size() + static_cast<std::size_t>(length));
}

constexpr std::string_view kCanceled = "canceled";

// No exception may unwind through libcurl: a failure here ends the transfer
// with a reason instead.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  try {
    if (sink->cancel && sink->cancel->load()) {
      sink->stopReason = kCanceled;
      return 0;
    }
    if (*sink->onBody) {
      if (!(*sink->onBody)(std::string_view(data, n))) {
        sink->stopReason = kCanceled;
        return 0;
      }
      return n;
    }
    if (sink->maxBytes > 0 && n > sink->maxBytes - sink->body->size()) {
      sink->overflow = true;
      return 0;
    }
    if (sink->expansionCheckFrom > 0 && sink->body->size() + n > sink->expansionCheckFrom) {
      curl_off_t onWire = 0;
      curl.easy_getinfo(sink->handle, CURLINFO_SIZE_DOWNLOAD_T, &onWire);
      if (sink->body->size() + n > kMaxBodyExpansion * static_cast<std::size_t>(std::max<curl_off_t>(onWire, 1))) {
        sink->overflow = true;
        return 0;
      }
    }
    if (!sink->sized) reserveAnnounced(*sink);
    sink->body->append(data, n);
    return n;
  } catch (const std::bad_alloc&) {
    sink->stopReason = "out of memory";
  } catch (const std::exception& e) {
    sink->stopReason = e.what();
  } catch (...) {
    sink->stopReason = "the body could not be handled";
  }
  return 0;
}

// Each header line of each reply (interim ones and redirects included); the
// empty line ends a block, and the first block with a final status is the
// reply.
size_t headerLine(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    sink->inHeaders = true;
  } else if (line == "\r\n" || line == "\n") {
    sink->inHeaders = false;
  }
  if (sink->date != nullptr && !sink->statusReported) {
    // Each block's own: the last block read is the final reply.
    if (line.size() > 5 && text::EqualFold(line.substr(0, 5), "date:")) {
      // A date is 29 characters: a longer value is cut, and then reads as no date.
      sink->date->assign(text::TrimSpace(line.substr(5)).substr(0, 64));
    } else if (line.starts_with("HTTP/")) {
      sink->date->clear();
    }
  }
  if (sink->statusReported || (line != "\r\n" && line != "\n")) return n;
  if (!*sink->onStatus) return n;
  long status = 0;
  curl.easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
  bool followed = sink->followRedirects && status >= 300 && status < 400;
  if (status < 200 || followed) return n;
  sink->statusReported = true;
  try {
    if ((*sink->onStatus)(status)) return n;
    sink->stopReason = kCanceled;
  } catch (const std::exception& e) {
    sink->stopReason = e.what();
  } catch (...) {
    sink->stopReason = "the status could not be handled";
  }
  return 0;
}

// Polled by libcurl while the transfer runs, quiet ones included.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<BodySink*>(user);
  if (!sink->cancel->load()) return 0;
  sink->stopReason = kCanceled;
  return 1;
}

struct FileSource {
  int fd;
  std::int64_t remaining;
};

size_t readFile(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<FileSource*>(user);
  size_t want = size * count;
  if (static_cast<std::int64_t>(want) > source->remaining) want = static_cast<size_t>(source->remaining);
  if (want == 0) return 0;
  for (;;) {
    ssize_t got = ::read(source->fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    // A short or failed read while the length is promised: abort rather than
    // send a body that does not match its Content-Length.
    if (got <= 0) return CURL_READFUNC_ABORT;
    source->remaining -= got;
    return static_cast<size_t>(got);
  }
}

// "GET" -> "Get", as transport errors name the method.
std::string methodWord(std::string_view method) {
  std::string word(method);
  for (size_t i = 1; i < word.size(); ++i) word[i] = char(std::tolower(static_cast<unsigned char>(word[i])));
  return word;
}

// The URL's scheme in lower case, or "" when it has none.
std::string schemeOf(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

struct Headers {
  curl_slist* list = nullptr;
  ~Headers() {
    if (list) curl.slist_free_all(list);
  }
};

}  // namespace

util::Error TransferError(const Request& request, std::string_view reason) {
  return util::Error{fmt::format("{} \"{}\": {}", methodWord(request.method), request.url, reason)};
}

Request StorageTransfer(std::string method, std::string url) {
  Request request;
  request.followRedirects = method == "GET";
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeoutMs = 0;
  request.connectTimeoutMs = 30'000;
  request.lowSpeedBytes = 1;
  request.lowSpeedSeconds = 60;
  return request;
}

util::Status Prepare() {
  std::call_once(loadOnce, load);
  if (!loadError.empty()) return util::fail(loadError);
  return {};
}

bool HasSpaceOrControl(std::string_view url) {
  return std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

util::Result<Response> Perform(const Request& request) {
  // Checked here so that error messages can show the URL as it is.
  if (HasSpaceOrControl(request.url)) return util::fail("invalid URL: it contains a space or a control character");
  // Only http and https, and never a guessed scheme: libcurl would take
  // "host/api/v1" for plain http and send the credential unencrypted.
  std::string scheme = schemeOf(request.url);
  if (scheme != "http" && scheme != "https") {
    return util::fail(fmt::format("{} \"{}\": unsupported protocol scheme \"{}\"", methodWord(request.method),
                                  request.url, scheme));
  }
  if (auto ready = Prepare(); !ready) return std::unexpected(ready.error());
  if (request.cancel && request.cancel->load()) return std::unexpected(TransferError(request, kCanceled));

  CURL* handle = pool().take();
  if (!handle) return util::fail("libcurl: cannot create a request handle");
  struct Return {
    CURL* handle;
    ~Return() { pool().give(handle); }
  } giveBack{handle};

  Response response;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  Headers headers;
  std::vector<std::string> lines = request.headers;
  // No "Expect: 100-continue" round trip: bodies go out at once.
  lines.emplace_back("Expect:");
  for (const auto& line : lines) {
    curl_slist* next = curl.slist_append(headers.list, line.c_str());
    if (!next) return util::fail("libcurl: out of memory");
    headers.list = next;
  }
  FileSource file{request.uploadFd, request.uploadSize};
  BodySink sink{&response.body, &request.onBody, request.cancel, request.maxBodyBytes, request.expansionCheckFrom, {},
                &request.onStatus, handle, request.followRedirects};

  auto& set = curl.easy_setopt;
  set(handle, CURLOPT_URL, request.url.c_str());
  set(handle, CURLOPT_NOSIGNAL, 1L);
  set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_REDIR_PROTOCOLS_STR, request.keepHTTPS && scheme == "https" ? "https" : "http,https");
  set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  set(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  set(handle, CURLOPT_WRITEFUNCTION, collect);
  set(handle, CURLOPT_WRITEDATA, &sink);
  sink.date = &response.date;
  set(handle, CURLOPT_HEADERFUNCTION, headerLine);
  set(handle, CURLOPT_HEADERDATA, &sink);
  if (request.cancel) {
    set(handle, CURLOPT_NOPROGRESS, 0L);
    set(handle, CURLOPT_XFERINFOFUNCTION, checkCancel);
    set(handle, CURLOPT_XFERINFODATA, &sink);
  }
  set(handle, CURLOPT_ACCEPT_ENCODING, "");
  set(handle, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  if (request.connectTimeoutMs > 0) set(handle, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  if (request.lowSpeedBytes > 0 && request.lowSpeedSeconds > 0) {
    set(handle, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytes);
    set(handle, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
  }
  if (request.followRedirects) {
    set(handle, CURLOPT_FOLLOWLOCATION, 1L);
    set(handle, CURLOPT_MAXREDIRS, 10L);
  }
  if (headers.list) set(handle, CURLOPT_HTTPHEADER, headers.list);

  // A reply whose announced length already passes the limit is refused from
  // its header instead of being read up to the limit first: decoding never
  // makes a body smaller than it was on the wire by more than its framing.
  if (request.maxBodyBytes > 0 && !request.onBody) {
    set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
  }

  if (request.uploadFd >= 0) {
    set(handle, CURLOPT_UPLOAD, 1L);
    set(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.uploadSize));
    set(handle, CURLOPT_READFUNCTION, readFile);
    set(handle, CURLOPT_READDATA, &file);
    if (request.method != "PUT") set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET" && !request.body) {
    set(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(handle, CURLOPT_NOBODY, 1L);
  } else {
    static const std::string noBody;
    const std::string& body = request.body ? *request.body : noBody;
    bool sendsBody = request.body || request.method == "POST" || request.method == "PUT" ||
                     request.method == "PATCH";
    if (sendsBody) {
      // Always an explicit (possibly empty) body: libcurl would otherwise
      // read the POST data from standard input.
      set(handle, CURLOPT_POSTFIELDS, body.data());
      set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (request.method != "POST") set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // A write the service may already have acted on must never go out twice.
  // libcurl sends a request again on a new connection when a reused one
  // closes before any reply arrives, which for a create makes two records.
  // On a connection of its own a request has no earlier use to blame, so a
  // lost reply is reported as the failure it is.
  if (request.method == "POST" || request.method == "PATCH") set(handle, CURLOPT_FRESH_CONNECT, 1L);

  CURLcode rc = curl.easy_perform(handle);
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
    // What arrived is dropped at once: the point of the limit is memory.
    std::string().swap(response.body);
    if (request.keepStatusOnBodyFailure) {
      response.bodyError = "response too large";
      return response;
    }
    return util::fail("response too large");
  }
  if (rc != CURLE_OK) {
    // Whether any of the request went out: a caller must not say a request
    // the service may have acted on was never sent.
    long requestBytes = 0;
    curl.easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes);
    auto failed = [&](std::string_view reason) {
      util::Error error = TransferError(request, reason);
      error.unanswered = requestBytes > 0;
      return std::unexpected(std::move(error));
    };
    if (sink.stopReason == kCanceled) return failed(kCanceled);
    if (rc == CURLE_OUT_OF_MEMORY && sink.inHeaders && sink.stopReason.empty()) {
      // The reply never got past its headers: no body to blame.
      return failed(fmt::format("a reply header is longer than {} bytes, the most one may hold", kMaxHeaderLine));
    }
    std::string reason = !sink.stopReason.empty() ? sink.stopReason
                         : errorBuffer[0]         ? std::string(errorBuffer)
                                                  : curl.easy_strerror(rc);
    // A final status arrived, so the failure lies in the body. A redirect's
    // status is not final: the hop after it is what failed.
    bool finalStatus = response.status >= 200 && !(request.followRedirects && response.status < 400 &&
                                                   response.status >= 300);
    if (request.keepStatusOnBodyFailure && finalStatus) {
      response.bodyError = std::move(reason);
      return response;
    }
    return failed(reason);
  }
  return response;
}

}  // namespace api::transport
