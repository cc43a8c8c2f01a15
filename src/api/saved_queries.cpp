// Saved task queries: /saved-queries. There is no read of one saved query and
// no delete.
#include "api/saved_query.h"

#include "api/client_internal.h"

namespace api {
namespace {

struct SavedQueryList {
  std::vector<SavedQuery> saved_queries;
};

void decode(wire::Reader& r, SavedQueryList& l) { r.field("saved_queries", l.saved_queries); }

}  // namespace

// Every field but metadata is read with r.field; metadata goes through wire::objectField instead.
void decode(wire::Reader& r, SavedQuery& q) {
  r.field("id", q.id);
  r.field("name", q.name);
  r.field("query_string", q.query_string);
  r.field("order", q.order);
  wire::objectField(r, "metadata", q.metadata);
  r.field("created_at", q.created_at);
  r.field("updated_at", q.updated_at);
  r.field("owner_id", q.owner_id);
}

void encode(wire::Writer& w, const CreateSavedQueryRequest& c) {
  w.field("name", c.name);
  w.field("query_string", c.query_string);
}

void encode(wire::Writer& w, const UpdateSavedQueryRequest& u) { w.omitEmpty("metadata", u.metadata); }

// One GET returns every saved query at once, with no paging.
util::Result<std::vector<SavedQuery>> Client::ListSavedQueries() const {
  auto list = call<SavedQueryList>("GET", "/saved-queries");
  // A failed call passes its error on unchanged.
  if (!list) return std::unexpected(list.error());
  // On success, the list is moved out of its envelope rather than copied.
  return std::move(list->saved_queries);
}

util::Result<SavedQuery> Client::CreateSavedQuery(const CreateSavedQueryRequest& req) const {
  return call<SavedQuery>("POST", "/saved-queries", req);
}

// The id is placed into the path through requestPath, and the reply is the saved query as it now
// stands.
util::Result<SavedQuery> Client::UpdateSavedQuery(std::string_view id, const UpdateSavedQueryRequest& req) const {
  return call<SavedQuery>("PUT", requestPath("/saved-queries/{}", id), req);
}

}  // namespace api
