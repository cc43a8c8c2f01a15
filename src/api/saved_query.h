// Named task queries.
#pragma once

#include <cstdint>
#include <string>

#include "api/json_value.h"
#include "api/time.h"

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

// Decoded from wire keys that share these member names; order starts at 0.
struct SavedQuery {
  std::string id;
  std::string name;
  std::string query_string;
  int64_t order = 0;
  JsonValue metadata;
  Time created_at;
  Time updated_at;
  std::string owner_id;
};

struct CreateSavedQueryRequest {
  std::string name;
  std::string query_string;
};

// Holds only metadata, so name and query string cannot be changed through an update.
struct UpdateSavedQueryRequest {
  JsonValue metadata;
};

// Wire codecs (api/wire.h).
void decode(wire::Reader& r, SavedQuery& q);
// Name and query string are always sent, even when empty.
void encode(wire::Writer& w, const CreateSavedQueryRequest& c);
void encode(wire::Writer& w, const UpdateSavedQueryRequest& u);

}  // namespace api
