// Lookup of any entity by its UUID.
#include "api/client.h"
#include "api/client_internal.h"
#include "api/task.h"

namespace api {

void decode(wire::Reader& r, Entity& v) {
  r.field("type", v.type);
  r.field("id", v.id);
  wire::objectField(r, "data", v.data);
}

util::Result<Entity> Client::GetEntityByUUID(std::string_view uuid) const {
  return call<Entity>("GET", requestPath("/entity/{}", uuid));
}

}  // namespace api
