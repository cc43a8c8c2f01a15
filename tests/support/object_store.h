#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_service.h"

namespace testing_support {

// The storage behind presigned URLs, on a listener of its own: PUT stores the
// body under the decoded path (the query, where a real store keeps the
// signature, is ignored), GET returns it or 404. Requests are recorded like
// the fake service's, so tests can check that no service credential leaks
// here; scripted routes override the storage (a 403 for a refused upload).
class ObjectStore {
 public:
  ObjectStore();

  std::string url() const { return service_.url(); }
  // A presigned-style URL for a path, with a query the store ignores.
  std::string presignedURL(std::string_view path) const;

  // Pre-seeds an object, for download tests.
  void put(const std::string& path, std::string bytes);
  std::optional<std::string> get(const std::string& path) const;

  RouteBuilder on(std::string method, std::string path) { return service_.on(std::move(method), std::move(path)); }
  std::vector<RecordedRequest> requests() const { return service_.requests(); }
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return service_.waitForRequests(n, timeout);
  }

 private:
  struct Objects {
    std::mutex mu;
    std::map<std::string, std::string> byPath;
  };
  // Shared with the request handler, which may outlive this object's members
  // while the listener shuts down.
  std::shared_ptr<Objects> objects_ = std::make_shared<Objects>();
  FakeService service_;
};

}  // namespace testing_support
