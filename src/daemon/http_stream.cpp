#include <atomic>
#include <memory>

#include "api/transport.h"
#include "daemon/sse.h"

namespace qvdaemon {

util::Status HTTPStream(const StreamRequest& request, const Context& ctx, const StreamCallbacks& callbacks) {
  // Shared with the cancel callback, which may outlive this call.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  ctx.OnCancel([cancelled] { cancelled->store(true); });

  api::transport::Request exchange;
  exchange.url = request.url;
  exchange.headers = request.headers;
  // An idle stream stays open for as long as the daemon runs.
  exchange.timeoutMs = 0;
  exchange.onStatus = callbacks.onStatus;
  exchange.onBody = callbacks.onBody;
  exchange.cancel = cancelled.get();
  auto response = api::transport::Perform(exchange);
  if (!response) return std::unexpected(response.error());
  if (!response->bodyError.empty()) return util::fail(response->bodyError);
  return {};
}

}  // namespace qvdaemon
