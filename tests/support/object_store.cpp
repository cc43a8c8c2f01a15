/*
 * Builds the object store on a fake service whose fallback serves a shared map from path to bytes,
 * so scripted routes answer first and every other request reaches storage.
 */
#include "support/object_store.h"

namespace testing_support {

ObjectStore::ObjectStore() {
  service_.setFallback([objects = objects_](const RecordedRequest& req) {
    std::lock_guard lock(objects->mu);
    if (req.method == "PUT") {
      objects->byPath[req.path] = req.body;
      return Reply{200, {}, {}};
    }
    if (req.method == "GET" || req.method == "HEAD") {
      auto it = objects->byPath.find(req.path);
      // Keys are decoded paths without the query, so a presigned URL and the plain path reach the
      // same object.
      if (it == objects->byPath.end()) return Reply::text(404, "NoSuchKey");
      return Reply{200, it->second, {{"Content-Type", "application/octet-stream"}}};
    }
    return Reply::text(405, "method not allowed");
  });
}

std::string ObjectStore::presignedURL(std::string_view path) const {
  // `path` must start with its slash, because url() has no trailing one.
  return url() + std::string(path) + "?X-Amz-Expires=900&X-Amz-Signature=fake";
}

void ObjectStore::put(const std::string& path, std::string bytes) {
  std::lock_guard lock(objects_->mu);
  objects_->byPath[path] = std::move(bytes);
}

std::optional<std::string> ObjectStore::get(const std::string& path) const {
  std::lock_guard lock(objects_->mu);
  auto it = objects_->byPath.find(path);
  if (it == objects_->byPath.end()) return std::nullopt;
  return it->second;
}

}  // namespace testing_support
