// api::Client: the program's one way to the service's REST API.
//
// How an endpoint is added (every endpoint file follows this pattern):
//
//  1. Records live in their own light header (api/task.h, api/board.h, ...):
//     plain structs of std::string, std::int64_t, double, bool, api::Time,
//     api::JsonValue, std::vector, std::optional and other records, plus the
//     declarations `void encode(wire::Writer&, const R&);` (requests) and
//     `void decode(wire::Reader&, R&);` (replies), with `namespace api::wire
//     { class Writer; class Reader; }` forward-declared. client.h includes
//     those headers.
//  2. The operation is declared in its section of Client below and defined in
//     the component's .cpp (api/tasks.cpp, ...), which includes
//     "api/client_internal.h" (and so "api/wire.h") and is one line per call:
//
//       util::Result<Task> Client::GetTask(std::string_view id) const {
//         return call<Task>("GET", requestPath("/todolist/{}", id));
//       }
//       util::Result<Task> Client::UpdateTask(std::string_view id, const UpdateTaskRequest& req) const {
//         return call<Task>("POST", requestPath("/todolist/{}", id), req);
//       }
//       util::Status Client::DeleteTask(std::string_view id) const {
//         return callNoResult("DELETE", requestPath("/todolist/{}", id));
//       }
//       ... call<R>("GET", withQuery(requestPath("/boards/{}/tasks", id), Query().add("page", n))) ...
//       ... call<R>("GET", "/todolist/paginated" + Query().add("search", text).str()) ...
//
//     Every identifier goes into the path through requestPath (one encoded
//     segment per "{}", "." and ".." refused) and every query value through
//     api::Query (query-component encoding, keys in the order added). The
//     errors returned are exactly the client's: pass them on unwrapped unless
//     the operation's own text wraps them.
//  3. An operation that must look at the status itself (a 204 meaning "none")
//     uses doRequest and handleResponse directly, as call does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/agent.h"
#include "api/board.h"
#include "api/daemon.h"
#include "api/finance.h"
#include "api/json_value.h"
#include "api/project.h"
#include "api/resource.h"
#include "api/saved_query.h"
#include "api/task.h"
#include "util/result.h"

namespace api {

// The body of a failure reply.
struct ErrorResponse {
  std::string error;
  std::string message;
};

struct LoginRequest {
  std::string username;
  std::string password;
};

struct LoginResponse {
  std::string accessToken;
  std::string refreshToken;
};

namespace wire {
class Writer;
class Reader;
}  // namespace wire
namespace transport {
struct Request;
}  // namespace transport

void decode(wire::Reader& r, ErrorResponse& e);
void encode(wire::Writer& w, const LoginRequest& r);
void decode(wire::Reader& r, LoginResponse& l);

// The channel label sent with every API call unless a caller picks another.
inline constexpr std::string_view kDefaultAuditChannel = "cli:qv-cli";

// A limit shared by the requests of every client that holds it, for a
// process that must end in bounded time whatever the service does: a request
// never waits past the time set, and once the deadline is closed requests in
// flight are abandoned and new ones fail before anything is sent. Set and
// closed from any thread.
class RequestDeadline {
 public:
  void Set(std::chrono::steady_clock::time_point at);
  void Close();
  // Milliseconds a request may still take: nullopt for no limit, 0 or less
  // when none may be sent any more.
  std::optional<long> Remaining() const;
  // Stops transfers in flight once the deadline is closed.
  const std::atomic<bool>* closedFlag() const { return &closed_; }

 private:
  std::atomic<std::int64_t> atNanos_{INT64_MAX};
  std::atomic<bool> closed_{false};
};

// Whether two URLs reach one server: the same identity (ServerIdentity), or
// the same scheme, port and path with host names that resolve to a common
// address, every address of this machine counting as one. Resolves the
// names: it only refuses (a copy of a server onto itself), so a DNS answer
// may decide it.
bool SameServer(std::string_view a, std::string_view b);
// One key for a server, for the journals, notes and locks that must know it
// whatever spelling of its address reaches it, computed from the address as
// written and never from a DNS answer, which may change between two runs:
// the scheme; the host in lower case, every numeric spelling of an address
// in one form ("127.1", "2130706433" and "0x7f.0.0.1" are 127.0.0.1), and
// "this machine" only for the spellings that name one address without DNS:
// localhost, 127.0.0.1, ::1, the unspecified addresses and this machine's
// exact name (gethostname); the port written out; the path without dot
// segments and repeated or trailing slashes. Another loopback address
// (127.0.0.2) and a name under ".localhost" are servers of their own: two
// servers may listen on one port there. A name and a numeric address of
// one remote server stay two keys: only DNS could join them.
std::string ServerIdentity(std::string_view url);
// The keys the last release may have filed a server under: it keyed on the
// host as it resolved ("this machine" for any address of this machine, else
// the lowest address of the answer, else the name). Any address of today's
// answer may have been the lowest of an earlier one, so each is given.
// Resolves the name, only to find what the last release left.
std::vector<std::string> FormerServerIdentities(std::string_view url);

class Client {
 public:
  // A client with no URL, to be assigned one from NewClient; its requests
  // fail. Real clients come from NewClient.
  Client() = default;

  // ---- Core -------------------------------------------------------------

  // Always ends in "/api/v1".
  const std::string& BaseURL() const { return baseURL_; }
  // Whether both clients reach the same server with the same credential.
  // Addresses are compared as servers, not as text (SameServer).
  bool SameConnection(const Client& other) const {
    return token_ == other.token_ && SameServer(baseURL_, other.baseURL_);
  }
  const std::string& AuditChannel() const { return auditChannel_; }
  // The same client (URL, credential) sending another channel label.
  Client WithAuditChannel(std::string channel) const;
  // The same client whose requests keep to `deadline` (none: no limit
  // beyond each request's own).
  Client WithDeadline(std::shared_ptr<const RequestDeadline> deadline) const;

  // GET {base}/health with no headers of ours and a 2-second limit.
  util::Status HealthCheck() const;
  // The service's own clock: the Date header of its reply to the same GET,
  // whatever the status; an error when the reply carries no date it can read,
  // or one further from this machine's clock than kMaxClockOffsetMillis.
  util::Result<Time> ServiceTime() const;
  util::Result<LoginResponse> Login(std::string_view username, std::string_view password) const;

  // ---- Tasks, notes, comments, entities ----------------------------------

  // The items of the reply; empty when the service sends none.
  util::Result<std::vector<Task>> ListTasks() const;
  // The same list with the same checks and messages, each task read whole
  // but only its summary kept.
  util::Result<std::vector<TaskSummary>> ListTaskSummaries() const;
  util::Result<Task> GetTask(std::string_view id) const;
  util::Result<Task> CreateTask(const CreateTaskRequest& req) const;
  // POST, not PUT: the service's update verb for tasks.
  util::Result<Task> UpdateTask(std::string_view id, const UpdateTaskRequest& req) const;
  util::Status DeleteTask(std::string_view id) const;
  util::Result<QueryTasksResponse> QueryTasks(const QueryTasksRequest& req) const;
  // Full-text search with cursor paging: pass the reply's nextCursor back as
  // params.cursor for the next page.
  util::Result<GrepTasksResponse> GrepTasks(const GrepTasksParams& params) const;
  // Sets one metadata key; a null value removes it.
  util::Result<Task> PatchTaskMetadata(std::string_view id, std::string_view key, const JsonValue& value) const;
  // Shares the task with a group; no group unshares it.
  util::Result<SharedTask> ShareTaskToGroup(std::string_view id, const std::optional<std::string>& groupId,
                                            std::string_view permission) const;
  // The board the task is on, or none when it is on no board.
  util::Result<std::optional<TaskBoardInfo>> GetTaskBoard(std::string_view id) const;
  // Links peers in both directions.
  util::Result<Task> AddLinkedItems(std::string_view id, const std::vector<std::string>& linkedIds) const;
  util::Status RemoveLinkedItem(std::string_view id, std::string_view linkedId) const;

  util::Result<std::vector<Note>> ListNotes(std::string_view taskId) const;
  util::Result<Note> AddNote(std::string_view taskId, std::string_view content) const;
  util::Result<Note> UpdateNote(std::string_view taskId, std::string_view noteId, std::string_view content) const;
  util::Status DeleteNote(std::string_view taskId, std::string_view noteId) const;
  // A note addressed without its task.
  util::Result<Note> GetNoteByID(std::string_view noteId) const;
  util::Status DeleteNoteByID(std::string_view noteId) const;

  // Top-level comments of a task, each with its replies.
  util::Result<std::vector<Comment>> ListComments(std::string_view taskId) const;
  // Recent comments across all tasks; an empty status means any.
  util::Result<RecentCommentsResponse> ListRecentComments(std::int64_t page, std::int64_t pageSize,
                                                          std::string_view status) const;
  util::Result<Comment> AddComment(std::string_view taskId, const CreateCommentRequest& req) const;
  util::Result<Comment> AddReply(std::string_view taskId, std::string_view commentId, std::string_view content) const;
  util::Result<Comment> UpdateComment(std::string_view taskId, std::string_view commentId,
                                      std::string_view content) const;
  util::Status DeleteComment(std::string_view taskId, std::string_view commentId) const;

  // Any entity by its UUID, whatever its kind.
  util::Result<Entity> GetEntityByUUID(std::string_view uuid) const;

  // ---- File resources ----------------------------------------------------

  // Resources linked to one entity; empty when the service sends none.
  util::Result<std::vector<ResourceResponse>> ListResources(std::string_view entityType,
                                                            std::string_view entityId) const;
  util::Result<ListResourcesResponse> ListResourcesByPath(std::string_view path, std::int64_t page,
                                                          std::int64_t limit) const;
  util::Result<ListResourcesResponse> ListAllResources(std::int64_t page, std::int64_t limit) const;
  util::Result<ListResourcesResponse> ListResourcesFiltered(const ResourceFilter& filter) const;
  // One resource with a temporary download URL.
  util::Result<ResourceWithURLResponse> GetResource(std::string_view id) const;
  util::Status UpdateResourceMetadata(std::string_view id, const JsonValue& metadata) const;
  util::Status UpdateResourceTags(std::string_view id, const std::vector<std::string>& tags) const;
  util::Status AttachResourceToEntity(std::string_view id, std::string_view entityType,
                                      std::string_view entityId) const;
  // Registers a new resource and returns where its bytes go.
  util::Result<PrepareUploadResponse> PrepareUpload(const PrepareUploadRequest& req) const;
  util::Status ConfirmUpload(std::string_view id) const;

  // Sends bytes straight to storage through a presigned URL, which carries
  // its own permission: no credential or channel header goes with them. The
  // file variant streams `size` bytes from the descriptor's current position.
  util::Status UploadToPresignedURL(std::string_view url, int fd, std::string_view mimeType,
                                    std::int64_t size) const;
  util::Status UploadToPresignedURL(std::string_view url, const std::string& bytes,
                                    std::string_view mimeType) const;
  // The bytes behind a presigned URL, read whole.
  util::Result<std::string> DownloadFromURL(std::string_view url) const;
  // The same bytes handed to `piece` as they arrive, never held whole. A body
  // longer than `maxBytes` fails the download once its first `maxBytes`
  // bytes are handed on, so a store that sends more than expected, or never
  // stops, costs no more than that, and a caller that asks for one byte more
  // than it holds learns that the body is longer. The error names the bound
  // and what it is: "longer than the N bytes <bound>".
  util::Status DownloadFromURL(std::string_view url, std::int64_t maxBytes,
                               const std::function<void(std::string_view)>& piece,
                               std::string_view bound = "expected") const;

  // Prepare, send, confirm: uploads one file and returns the resource the
  // service created for it (as prepared, not read again).
  util::Result<ResourceResponse> UploadFileWithOptions(std::string_view filePath,
                                                       const std::optional<std::string>& entityType,
                                                       const std::optional<std::string>& entityId,
                                                       const std::optional<std::string>& virtualPath,
                                                       const JsonValue& metadata) const;
  // The same for a regular file the caller has opened (and checked), sent
  // from its start under `name` with `size` bytes: nothing is opened by path,
  // so the bytes are those of the file the caller meant.
  util::Result<ResourceResponse> UploadOpenFile(int fd, std::string_view name, std::int64_t size,
                                                const std::optional<std::string>& entityType,
                                                const std::optional<std::string>& entityId,
                                                const std::optional<std::string>& virtualPath,
                                                const JsonValue& metadata) const;

  // ---- Boards ------------------------------------------------------------
  util::Result<BoardListResponse> ListBoards() const;
  util::Result<Board> GetBoard(std::string_view id) const;
  util::Result<Board> CreateBoard(const CreateBoardRequest& req) const;
  util::Result<Board> UpdateBoard(std::string_view id, const UpdateBoardRequest& req) const;
  util::Result<QueryBoardTasksResponse> QueryBoardTasks(std::string_view id, const QueryBoardTasksRequest& req) const;
  util::Result<Task> CreateTaskInBoard(std::string_view id, const CreateTaskInBoardRequest& req) const;

  // ---- Finance -----------------------------------------------------------
  // Finance paths are singular; budgets alone are updated with PATCH.
  util::Result<std::vector<Expense>> ListExpenses() const;
  util::Result<Expense> GetExpense(std::string_view id) const;
  util::Result<Expense> CreateExpense(const CreateExpenseRequest& req) const;
  util::Result<Expense> UpdateExpense(std::string_view id, const UpdateExpenseRequest& req) const;
  util::Result<std::vector<Budget>> ListBudgets() const;
  util::Result<Budget> GetBudget(std::string_view id) const;
  util::Result<Budget> CreateBudget(const CreateBudgetRequest& req) const;
  util::Result<Budget> UpdateBudget(std::string_view id, const UpdateBudgetRequest& req) const;
  util::Result<std::vector<Account>> ListAccounts() const;
  util::Result<Account> GetAccount(std::string_view id) const;
  util::Result<Account> CreateAccount(const CreateAccountRequest& req) const;
  util::Result<Account> UpdateAccount(std::string_view id, const UpdateAccountRequest& req) const;
  util::Result<std::vector<Income>> ListIncomes() const;
  util::Result<Income> GetIncome(std::string_view id) const;
  util::Result<Income> CreateIncome(const CreateIncomeRequest& req) const;
  util::Result<Income> UpdateIncome(std::string_view id, const UpdateIncomeRequest& req) const;

  // ---- Saved queries -----------------------------------------------------
  util::Result<std::vector<SavedQuery>> ListSavedQueries() const;
  util::Result<SavedQuery> CreateSavedQuery(const CreateSavedQueryRequest& req) const;
  util::Result<SavedQuery> UpdateSavedQuery(std::string_view id, const UpdateSavedQueryRequest& req) const;

  // ---- Agent layer and projects ------------------------------------------
  util::Result<std::vector<Skill>> ListSkills() const;
  util::Result<Skill> GetSkill(std::string_view id) const;
  util::Result<Skill> GetSkillByName(std::string_view name) const;
  util::Result<Skill> CreateSkill(const CreateSkillRequest& req) const;
  util::Result<Skill> UpdateSkill(std::string_view id, const UpdateSkillRequest& req) const;
  util::Status DeleteSkill(std::string_view id) const;

  // Agent CLIs are not created or changed through the client.
  util::Result<std::vector<AgentCLI>> ListAgentCLIs() const;
  util::Result<AgentCLI> GetAgentCLI(std::string_view id) const;
  util::Result<AgentCLI> GetAgentCLIByName(std::string_view name) const;
  util::Status DeleteAgentCLI(std::string_view id) const;

  util::Result<std::vector<Project>> ListProjects() const;
  util::Result<Project> GetProject(std::string_view id) const;
  util::Result<Project> CreateProject(const CreateProjectRequest& req) const;
  util::Result<Project> UpdateProject(std::string_view id, const UpdateProjectRequest& req) const;
  util::Status DeleteProject(std::string_view id) const;
  // Both return the task after the change.
  util::Result<Task> LinkTaskProject(std::string_view taskID, std::string_view projectID) const;
  util::Result<Task> UnlinkTaskProject(std::string_view taskID, std::string_view projectID) const;

  util::Result<std::vector<Prompt>> ListPrompts() const;
  util::Result<Prompt> GetPrompt(std::string_view id) const;
  util::Result<Prompt> CreatePrompt(const CreatePromptRequest& req) const;
  util::Result<Prompt> UpdatePrompt(std::string_view id, const UpdatePromptRequest& req) const;
  util::Status DeletePrompt(std::string_view id) const;

  // With all set the service lists every agent the user may see.
  util::Result<std::vector<Agent>> ListAgents(bool all) const;
  util::Result<Agent> GetAgent(std::string_view id) const;
  util::Result<Agent> GetAgentByName(std::string_view name) const;
  util::Result<Agent> CreateAgent(const CreateAgentRequest& req) const;
  util::Result<Agent> UpdateAgent(std::string_view id, const UpdateAgentRequest& req) const;
  util::Status DeleteAgent(std::string_view id) const;

  util::Result<std::vector<ScheduledJob>> ListScheduledJobs() const;
  util::Result<ScheduledJob> GetScheduledJob(std::string_view id) const;
  util::Result<ScheduledJob> CreateScheduledJob(const CreateScheduledJobRequest& req) const;
  util::Result<ScheduledJob> UpdateScheduledJob(std::string_view id, const UpdateScheduledJobRequest& req) const;
  util::Status DeleteScheduledJob(std::string_view id) const;
  util::Result<ScheduledJobRunsListResponse> GetScheduledJobRuns(std::string_view id, std::int64_t page,
                                                                 std::int64_t limit) const;

  // ---- Daemons and workspace sessions ------------------------------------
  util::Result<std::vector<DaemonInfo>> ListDaemons() const;
  // An unset capability list is sent as null, an empty one as [].
  util::Result<DaemonInfo> RegisterDaemon(std::string_view machineName,
                                          const std::optional<std::vector<std::string>>& capabilities) const;
  util::Status UnregisterDaemon(std::string_view id) const;
  util::Result<InitWorkspaceResponse> InitWorkspace(const InitWorkspaceRequest& req) const;
  // agentTerminalID is sent only when not empty.
  util::Status UpdateWorkspaceSessionStatus(std::string_view sessionID, std::string_view status,
                                            std::string_view agentTerminalID) const;
  // Never skipped: an unset list is sent as null, an empty one as [].
  util::Status BatchUpdateSessionStatus(const std::optional<std::vector<SessionStatusUpdate>>& sessions) const;
  util::Status PostSessionOutput(std::string_view sessionID, std::string_view data) const;
  // The one call authenticated by the session's own token instead of the
  // client's credential. Returns the new session token; a reply without one
  // is an error, never an empty token.
  util::Result<std::string> RefreshWorkspaceToken(std::string_view sessionID, std::string_view sessionToken) const;

  // ---- Request machinery (defined in client.cpp and client_internal.h) ----

  // A reply read whole.
  struct Response {
    long status = 0;
    std::string body;
    // Set when the status arrived but the body could not be read whole.
    std::string bodyError;
    // The reply's Date header (empty without one).
    std::string date;
  };

  // The service's clock as its latest reply's Date header gave it, in
  // seconds since the epoch, with this machine's steady time of that reply;
  // absent before any reply with a readable Date. Shared by the copies of
  // the client.
  struct ServiceClock {
    std::int64_t serviceSeconds = 0;
    std::chrono::steady_clock::time_point receivedAt;
  };
  std::optional<ServiceClock> LastServiceClock() const;

  // Sends one API request: base URL + path (which starts with "/" and may
  // carry a query), the JSON body when given, and the headers every API call
  // carries. Transport failures come back as the transport reports them.
  util::Result<Response> doRequest(std::string_view method, const util::Result<std::string>& path,
                                   const std::string* jsonBody = nullptr) const;
  // Keeps a reply's Date header as the service's latest clock reading
  // (LastServiceClock); every reply the client reads goes through it.
  void noteServiceClock(const std::string& date) const;

  // Turns a non-2xx reply into "API error: ..." and decodes a 2xx reply into
  // *result when given ("failed to unmarshal response: ..."); a body that
  // could not be read whole fails first ("failed to read response body: ...").
  template <typename T>
  util::Status handleResponse(const Response& response, T* result) const;
  util::Status handleResponse(const Response& response) const;

  // Shortens the request's limits to the client's deadline; fails when the
  // deadline leaves no time or was closed.
  util::Status keepToDeadline(transport::Request& request) const;

  // doRequest + handleResponse; the body, when given, is any wire record.
  template <typename T>
  util::Result<T> call(std::string_view method, const util::Result<std::string>& path) const;
  template <typename T, typename Body>
  util::Result<T> call(std::string_view method, const util::Result<std::string>& path, const Body& body) const;
  // doRequest + handleResponse for a reply object holding a list under
  // `key`, decoded record by record as it is parsed: for the long lists.
  // Given `keep`, what it makes of each record is kept instead of the record.
  template <typename T, typename Kept = T>
  util::Result<std::vector<Kept>> callList(std::string_view method, const util::Result<std::string>& path,
                                           std::string_view key, Kept (*keep)(T&&) = nullptr) const;
  util::Status callNoResult(std::string_view method, const util::Result<std::string>& path) const;
  template <typename Body>
  util::Status callNoResult(std::string_view method, const util::Result<std::string>& path, const Body& body) const;

  // A request body as JSON text ("failed to marshal request body: ...").
  template <typename Body>
  static util::Result<std::string> marshalBody(const Body& body);

 private:
  friend Client NewClient(std::string_view baseURL, std::string_view token, std::string credentialError);

  std::string baseURL_;
  std::string token_;
  std::string auditChannel_{kDefaultAuditChannel};
  std::shared_ptr<const RequestDeadline> deadline_;
  struct ClockRecord;
  std::shared_ptr<ClockRecord> clock_;
  // Set when the credential cannot be sent (a control character in it, or
  // the caller found it unusable): every request then fails with it before
  // anything leaves the process.
  std::string credentialError_;
};

// Builds a client for exactly the URL and credential given; it reads nothing
// else (config::ResolveConnection decides what they are). Never fails: a
// credential that cannot be used (`credentialError` set, or a control
// character in it) fails each request instead.
Client NewClient(std::string_view baseURL, std::string_view token, std::string credentialError = {});

// The server a URL names as the release before the last keyed it: scheme
// and host in lower case, the default port written out, the path without dot
// segments and repeated or trailing slashes, and "localhost" and every
// dotted loopback address as the host "loopback". Resolves nothing; kept to
// find what that release left.
std::string ServerAddress(std::string_view url);

// The base URL a client uses for a server address: trailing slashes removed,
// "/api/v1" appended unless already there.
std::string normalizeBaseURL(std::string_view url);

}  // namespace api
