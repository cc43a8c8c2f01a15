// HTTP exchanges through libcurl, loaded on first use so that commands which
// never reach the network do not pay for loading it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace api::transport {

struct Request {
  std::string method = "GET";
  std::string url;
  // Complete header lines ("Name: value"); "Name:" removes one curl would add.
  std::vector<std::string> headers;

  // In-memory body; nullptr sends none (a POST or PUT then sends an empty
  // body, never standard input).
  const std::string* body = nullptr;
  // Streamed body read from this descriptor, exactly uploadSize bytes, sent
  // with a known length (never chunked). Used instead of `body` when >= 0.
  int uploadFd = -1;
  std::int64_t uploadSize = 0;

  // Limit for the whole exchange; 0 for none.
  long timeoutMs = 30000;
  // Limits for transfers that may take long: connecting, and giving up when
  // fewer than lowSpeedBytes per second arrive for lowSpeedSeconds.
  long connectTimeoutMs = 0;
  long lowSpeedBytes = 0;
  long lowSpeedSeconds = 0;

  bool followRedirects = false;
  // Redirects from an https address lead to https only, never down to http.
  bool keepHTTPS = false;

  // The largest body accepted, in bytes, counted after a compressed reply is
  // decoded; a longer one ends the exchange with the error "response too
  // large" (with keepStatusOnBodyFailure, as the Response's bodyError). 0 for
  // no limit.
  std::size_t maxBodyBytes = 0;
  // Where a body may be larger than most (a long list), the size past which
  // it must also stay within kMaxBodyExpansion times the bytes that came
  // over the wire: a long reply, plain or normally compressed, arrives,
  // while a compression bomb is refused as "response too large" long before
  // maxBodyBytes. 0: no such check.
  std::size_t expansionCheckFrom = 0;

  // When set, a failure after the reply's status line arrived (the body cut
  // short, a timeout while reading it) comes back as a Response carrying the
  // status and bodyError, so that "no reply" and "a reply whose body could
  // not be read" can be told apart.
  bool keepStatusOnBodyFailure = false;

  // When set, the body is handed here piece by piece as it arrives (an event
  // stream, a large download) instead of being collected in Response::body.
  // Returning false stops the transfer, which then fails with "canceled".
  std::function<bool(std::string_view piece)> onBody;
  // When set, called once with the final status as soon as the reply's
  // headers have arrived, before any of its body (an event stream reports
  // that it is open before its first event). Returning false stops the
  // transfer, which then fails with "canceled".
  std::function<bool(long status)> onStatus;
  // When set, storing true (from any thread) stops the transfer within about
  // a second; it then fails with "canceled". A transfer started after the
  // flag was set fails at once.
  const std::atomic<bool>* cancel = nullptr;
};

// How many times its size on the wire a body past Request::expansionCheckFrom
// may be once decoded: JSON compresses about tenfold, a bomb a thousandfold.
inline constexpr std::size_t kMaxBodyExpansion = 100;

// A request to object storage through a presigned URL: no whole-request limit
// (large files take long), but a connect timeout and a low-speed limit so a
// stalled transfer still ends. Redirects are followed for GET only.
Request StorageTransfer(std::string method, std::string url);

struct Response {
  long status = 0;
  std::string body;
  // Why the body could not be read whole (only with keepStatusOnBodyFailure);
  // body then holds what arrived. A cancelled transfer is never a Response.
  std::string bodyError;
  // The reply's Date header as sent (empty without one): the service's clock.
  std::string date;
};

// Whether a URL holds a space or an ASCII control byte: such a URL is never
// sent, since the library would send some of them as they are.
bool HasSpaceOrControl(std::string_view url);

// A transport failure as Perform reports it: "Put \"https://...\": <reason>".
util::Error TransferError(const Request& request, std::string_view reason);

// Loads libcurl and initialises it; done once per process. A program that
// starts threads which make requests (the daemon) calls it before starting
// them, so the library's global set-up runs on one thread; every exchange
// calls it too.
util::Status Prepare();

// One exchange. Transport failures read like "Get \"https://...\": <reason>".
util::Result<Response> Perform(const Request& request);

}  // namespace api::transport
