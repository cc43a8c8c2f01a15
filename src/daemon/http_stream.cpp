#include "daemon/sse.h"

namespace qvdaemon {

util::Status HTTPStream(const StreamRequest&, const Context&, const StreamCallbacks&) {
  return util::fail("streaming transport not available");
}

}  // namespace qvdaemon
