#pragma once

// The service's file-resource endpoints with memory: a prepared upload
// becomes a resource that the path listing returns, its bytes go to the
// object store, and metadata patches change it. Runs of the uploads against
// it can be repeated and see what the earlier ones left, as with the real
// service. It also records how many uploads were in flight at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/object_store.h"

namespace testing_support {

class ResourceBackend {
 public:
  struct Resource {
    std::string id;
    std::string path;  // virtual folder
    std::string originalName;
    std::string mimeType;
    std::int64_t fileSize = 0;
    std::string metadata = "{}";  // JSON text
    std::string entityType;
    std::string entityId;
    bool confirmed = false;
  };

  ResourceBackend();

  // Base URL of the service (without "/api/v1").
  std::string url() const { return service.url(); }

  // A resource the service holds before the run (uploaded by other means,
  // or prepared and never confirmed).
  void seed(Resource resource, bool confirmed = true);
  std::vector<Resource> resources() const;
  // The bytes the store holds for a resource.
  std::optional<std::string> bytes(const std::string& id) const;
  // The most uploads that were prepared and not yet confirmed at one time.
  int maxInFlight() const;
  // Holds each confirmation this long, so that concurrent uploads overlap.
  void holdConfirmations(std::chrono::milliseconds ms);
  // Runs before each path listing is answered: the moment between a run's
  // folder scan and its uploads, where a test can change the folder.
  void beforeListing(std::function<void()> hook);
  // Runs once each prepared upload is recorded, before its reply goes out: a
  // moment after the run's change test, where a test can change the folder,
  // or hold the reply of a service that has acted.
  void onPrepared(std::function<void()> hook);
  // Run once a confirmation, or a metadata change, is recorded and before
  // its reply goes out: where a test holds the reply of a service that has
  // acted.
  void onConfirmed(std::function<void()> hook);
  void onMarked(std::function<void()> hook);
  // Runs before a read of one record is answered: a moment before the run
  // that reads it acts on what it reads (a mark follows such a read), where
  // a test holds it with nothing done.
  void onRead(std::function<void()> hook);
  // Lists prepared uploads that were never confirmed too, as a service may.
  void listUnconfirmed(bool on);
  // Keeps every metadata value it is sent as text, as some services do:
  // true becomes "true", 6 becomes "6".
  void keepMetadataAsText(bool on);
  // Answers every metadata change with 500 while on, changing nothing.
  void refuseMetadataChanges(bool on);
  // Answers the confirmations of one resource with this status while it is
  // not 0, confirming nothing.
  void refuseConfirmationOf(std::string id, int status);
  // Whether a record read back or listed says its processing state
  // ("pending" until confirmed, then "ready"), as it does unless turned off.
  void reportProcessingStatus(bool on);
  // Reports this processing state, in place of "pending", for a record not
  // yet confirmed, and an upload time from its prepare on, as a service that
  // stamps it then does: such a record looks uploaded unless its state is
  // read for what it says.
  void reportUnconfirmedAs(std::string state);
  // Adds this key to a resource's metadata when its upload is confirmed, as
  // a service that records what it found (a scan, a checksum) does.
  void addAtConfirm(std::string key, std::string value);
  // Reports this processing state, in place of "ready", for a confirmed
  // record; none: the record names no state at all.
  void reportConfirmedAs(std::optional<std::string> state);
  // Removes a resource, as its owner may on the service.
  void remove(const std::string& id);

  FakeService service;
  ObjectStore store;

 private:
  struct State {
    std::mutex mu;
    std::vector<Resource> resources;
    int next = 1;
    int inFlight = 0;
    int maxInFlight = 0;
    std::function<void()> beforeListing;
    std::function<void()> onPrepared;
    std::function<void()> onConfirmed;
    std::function<void()> onMarked;
    std::function<void()> onRead;
    bool listUnconfirmed = false;
    bool metadataAsText = false;
    bool refuseMetadataChanges = false;
    std::map<std::string, int> refuseConfirmations;
    bool reportStatus = true;
    std::string unconfirmedState = "pending";
    bool stampedAtPrepare = false;
    std::string confirmKey;
    std::string confirmValue;
    std::optional<std::string> confirmedState = "ready";
  };
  RouteBuilder routeConfirmations();

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testing_support
