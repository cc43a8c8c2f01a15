// Transfers straight to and from object storage through presigned URLs, and
// the three-step upload of one file (prepare, send, confirm).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "api/client.h"
#include "api/client_internal.h"
#include "api/mime.h"
#include "api/resource.h"
#include "api/transport.h"
#include "util/quote.h"

namespace api {
namespace {

// "open /path: no such file or directory", the way system errors read in
// every other message of the program.
std::string systemError(std::string_view operation, std::string_view path, int code) {
  std::string reason = std::error_code(code, std::generic_category()).message();
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
  return fmt::format("{} {}: {}", operation, path, reason);
}

std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

util::Status sendUpload(transport::Request request, std::string_view mimeType) {
  if (request.url.empty() || transport::HasSpaceOrControl(request.url)) {
    return util::fail(fmt::format("failed to create upload request: invalid URL {}", util::quote(request.url)));
  }
  if (mimeType.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return util::fail("failed to create upload request: invalid content type");
  }
  request.headers.push_back("Content-Type: " + std::string(mimeType));
  request.keepStatusOnBodyFailure = true;
  auto response = transport::Perform(request);
  if (!response) return util::wrap("failed to upload file", response.error());
  // Anything but 2xx means the bytes were not stored, a redirect included. A
  // refusal whose text cannot be read whole is reported without it.
  if (response->status < 200 || response->status >= 300) {
    std::string_view text = response->bodyError.empty() ? std::string_view(response->body) : "";
    return util::failHTTP(int(response->status), fmt::format("upload failed with status {}: {}", response->status, text));
  }
  // A success whose exchange broke off is not trusted to have stored the bytes.
  if (!response->bodyError.empty()) {
    return util::wrap("failed to upload file", transport::TransferError(request, response->bodyError));
  }
  return {};
}

}  // namespace

util::Status Client::UploadToPresignedURL(std::string_view url, int fd, std::string_view mimeType,
                                          std::int64_t size) const {
  transport::Request request = transport::StorageTransfer("PUT", std::string(url));
  request.uploadFd = fd;
  request.uploadSize = size;
  return sendUpload(std::move(request), mimeType);
}

util::Status Client::UploadToPresignedURL(std::string_view url, const std::string& bytes,
                                          std::string_view mimeType) const {
  transport::Request request = transport::StorageTransfer("PUT", std::string(url));
  request.body = &bytes;
  return sendUpload(std::move(request), mimeType);
}

util::Result<std::string> Client::DownloadFromURL(std::string_view url) const {
  // Storage may hand a download on to another host: GET transfers follow
  // redirects, API calls never do.
  transport::Request request = transport::StorageTransfer("GET", std::string(url));
  request.keepStatusOnBodyFailure = true;
  auto response = transport::Perform(request);
  if (!response) return util::wrap("failed to download", response.error());
  if (response->status < 200 || response->status >= 300) {
    return util::failHTTP(int(response->status), fmt::format("download failed with status {}", response->status));
  }
  if (!response->bodyError.empty()) return util::fail("failed to read download response: " + response->bodyError);
  return std::move(response->body);
}

util::Status Client::DownloadFromURL(std::string_view url, std::int64_t maxBytes,
                                     const std::function<void(std::string_view)>& piece,
                                     std::string_view bound) const {
  transport::Request request = transport::StorageTransfer("GET", std::string(url));
  request.keepStatusOnBodyFailure = true;
  long status = 0;
  std::int64_t received = 0;
  bool tooLong = false;
  request.onStatus = [&](long code) {
    status = code;
    return true;
  };
  request.onBody = [&](std::string_view bytes) {
    // A refusal's body is the store's words, not the object.
    if (status < 200 || status >= 300) return true;
    if (received + static_cast<std::int64_t>(bytes.size()) > maxBytes) {
      tooLong = true;
      if (received < maxBytes) piece(bytes.substr(0, static_cast<std::size_t>(maxBytes - received)));
      received = maxBytes;
      return false;
    }
    received += static_cast<std::int64_t>(bytes.size());
    piece(bytes);
    return true;
  };
  auto response = transport::Perform(request);
  if (tooLong) {
    return util::fail(fmt::format("failed to read download response: longer than the {} bytes {}", maxBytes, bound));
  }
  if (!response) return util::wrap("failed to download", response.error());
  if (response->status < 200 || response->status >= 300) {
    return util::failHTTP(int(response->status), fmt::format("download failed with status {}", response->status));
  }
  if (!response->bodyError.empty()) return util::fail("failed to read download response: " + response->bodyError);
  return {};
}

util::Result<ResourceResponse> Client::UploadFileWithOptions(std::string_view filePath,
                                                             const std::optional<std::string>& entityType,
                                                             const std::optional<std::string>& entityId,
                                                             const std::optional<std::string>& virtualPath,
                                                             const JsonValue& metadata) const {
  std::string path(filePath);
  // Non-blocking, so that a named pipe met in a folder cannot hang the open.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return util::fail("failed to open file: " + systemError("open", path, errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return util::fail("failed to stat file: " + systemError("stat", path, errno));
  if (S_ISDIR(info.st_mode)) {
    return util::fail(fmt::format("cannot upload a directory: {} (use 'qv sync' to sync a folder)", path));
  }
  // A pipe or device has no size to announce: its bytes would not match the
  // length sent, so it would arrive empty or cut.
  if (!S_ISREG(info.st_mode)) return util::fail(fmt::format("cannot upload {}: not a regular file", path));

  return UploadOpenFile(file.get(), baseName(path), static_cast<std::int64_t>(info.st_size), entityType, entityId,
                        virtualPath, metadata);
}

util::Result<ResourceResponse> Client::UploadOpenFile(int fd, std::string_view name, std::int64_t size,
                                                      const std::optional<std::string>& entityType,
                                                      const std::optional<std::string>& entityId,
                                                      const std::optional<std::string>& virtualPath,
                                                      const JsonValue& metadata) const {
  PrepareUploadRequest req;
  req.originalName = std::string(name);
  req.mimeType = MimeTypeForName(req.originalName);
  req.fileSize = size;
  req.entityType = entityType;
  req.entityId = entityId;
  req.uploadMethod = "cli_upload";
  req.path = virtualPath;
  req.metadata = metadata;

  auto prepared = PrepareUpload(req);
  if (!prepared) return util::wrap("failed to prepare upload", prepared.error());
  // Checked before any byte leaves: without either there is nothing to send
  // the bytes to, or nothing to confirm afterwards.
  if (prepared->resource.id.empty()) {
    return util::fail("failed to prepare upload: the reply names no resource ID");
  }
  if (prepared->uploadUrl.empty()) {
    return util::fail("failed to prepare upload: the reply carries no upload URL");
  }

  // From the start, whatever the caller read of it before (a digest).
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return util::fail("failed to upload to storage: " + systemError("seek", req.originalName, errno));
  }
  if (auto sent = UploadToPresignedURL(prepared->uploadUrl, fd, req.mimeType, req.fileSize); !sent) {
    return util::wrap("failed to upload to storage", sent.error());
  }
  if (auto confirmed = ConfirmUpload(prepared->resource.id); !confirmed) {
    return util::wrap("failed to confirm upload", confirmed.error());
  }
  return std::move(prepared->resource);
}

}  // namespace api
