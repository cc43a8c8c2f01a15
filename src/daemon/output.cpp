/*
 * Batches an agent's terminal output and uploads it in order. Write appends to buf_ under mu_. The
 * flush loop, Write at 64 KiB, and Stop each call flush, which takes the whole buffer and posts it
 * base64-encoded. Stop ends the loop before its last flush.
 */
#include "daemon/output.h"

#include <fmt/format.h>

#include "api/client.h"
#include "daemon/base64.h"
#include "daemon/log.h"
#include "daemon/tasks.h"
#include "util/short_forms.h"

namespace qvdaemon {

OutputStreamer::OutputStreamer(std::string sessionID, const api::Client& client, std::chrono::milliseconds period)
    : sessionID_(std::move(sessionID)), client_(client), period_(period) {
  // When no thread starts, started_ keeps the error and loop_ stays unjoinable, so Stop and the
  // destructor skip the join.
  auto loop = StartThread([this] { flushLoop(); });
  if (loop) {
    loop_ = std::move(*loop);
  } else {
    started_ = std::unexpected(loop.error());
  }
}

OutputStreamer::~OutputStreamer() {
  Stop();
  if (loop_.joinable()) loop_.join();
}

std::size_t OutputStreamer::Write(std::string_view bytes) {
  std::size_t length = 0;
  {
    std::lock_guard lock(mu_);
    buf_.append(bytes);
    dirty_ = true;
    length = buf_.size();
  }
  // mu_ is released before the upload, so writers below the threshold keep appending while it
  // runs.
  if (length >= kOutputFlushBytes) flush();
  return bytes.size();
}

void OutputStreamer::Stop() {
  std::call_once(stopOnce_, [this] {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    wake_.notify_all();
    if (loop_.joinable()) loop_.join();
    flush();
  });
}

void OutputStreamer::flushLoop() {
  auto next = std::chrono::steady_clock::now() + period_;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // A true return means done_ was set: the loop leaves without flushing, and Stop does the
      // final flush.
      if (wake_.wait_until(lock, next, [&] { return done_; })) return;
    }
    flush();
    next += period_;
    // A tick missed while an upload ran is skipped, not made up in a burst.
    if (auto now = std::chrono::steady_clock::now(); next < now) next = now + period_;
  }
}

void OutputStreamer::flush() {
  std::lock_guard upload(uploadMu_);
  std::string chunk;
  {
    std::lock_guard lock(mu_);
    if (!dirty_ || buf_.empty()) return;
    chunk.assign(buf_);
    buf_.clear();  // keeps its storage for the next round
    dirty_ = false;
  }
  auto data = EncodeBase64(chunk);
  // A failed encoding is logged like a failed upload; either way the chunk is not put back.
  util::Status sent = data ? client_.PostSessionOutput(sessionID_, *data) : std::unexpected(data.error());
  if (!sent) {
    LogErr(fmt::format("[output] Failed to POST output for session {}: {}", util::shortID(sessionID_),
                       sent.error().message));
  }
}

}  // namespace qvdaemon
