// Forwards an agent's terminal output to the service so the session can be
// watched remotely: buffered, and sent base64-encoded every flush period, at
// once when 64 KiB have piled up, and a last time when the agent ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/result.h"

namespace api {
class Client;
}

namespace qvdaemon {

inline constexpr std::size_t kOutputFlushBytes = 65536;

class OutputStreamer {
 public:
  // Starts the flush loop (see Started).
  OutputStreamer(std::string sessionID, const api::Client& client,
                 std::chrono::milliseconds period = std::chrono::milliseconds(500));
  ~OutputStreamer();
  OutputStreamer(const OutputStreamer&) = delete;
  OutputStreamer& operator=(const OutputStreamer&) = delete;

  // Whether the flush loop runs; without it output is sent only once 64 KiB
  // have piled up and at Stop.
  const util::Status& Started() const { return started_; }

  // Never fails; uploads in the caller's thread once 64 KiB are buffered.
  std::size_t Write(std::string_view bytes);
  // Ends the flush loop and sends what is buffered; later calls do nothing.
  void Stop();

 private:
  void flushLoop();
  void flush();

  std::string sessionID_;
  const api::Client& client_;
  std::chrono::milliseconds period_;

  std::mutex mu_;  // buf_, dirty_, done_
  std::condition_variable wake_;
  std::string buf_;
  bool dirty_ = false;
  bool done_ = false;
  // Held across taking a chunk and sending it, so chunks reach the service in
  // the order they were taken, and a fast writer waits for the upload in
  // flight instead of piling output up in memory.
  std::mutex uploadMu_;
  std::once_flag stopOnce_;
  std::thread loop_;
  util::Status started_;
};

}  // namespace qvdaemon
