#pragma once
// The update check: asks the maker's web server for the number of the latest
// release and compares it with this build's version text. The request is
// bounded: only HTTP and HTTPS, certificates verified, a time limit, a cap on
// the bytes read, and a cancel flag the caller may set from another thread.

#include <atomic>
#include <cstddef>
#include <string>

namespace cv {

// Where the latest version text is published, and where a release is fetched.
constexpr const char* kUpdateEndpoint = "https://www.brevant.com/corvane/latest.txt";
constexpr const char* kDownloadPage = "https://www.brevant.com/corvane/download.html";
// The endpoint in use: CORVANE_UPDATE_URL when set (a site's own mirror),
// else kUpdateEndpoint.
std::string UpdateEndpoint();

struct UpdateRequest {
  std::string url;
  std::size_t max_bytes = 256;   // the reply is cut here
  long timeout_ms = 15000;       // the whole exchange
  const std::atomic<bool>* cancel = nullptr;
};

enum class UpdateVerdict {
  UpToDate,       // the server names this version
  NewVersion,     // it names another one
  NoInformation,  // a reply, but no version text in it
  Unreachable,    // no reply (no server, refused, timed out, HTTP error)
  NoConnection,   // the Internet client could not be set up
  Cancelled,
};

struct UpdateResult {
  UpdateVerdict verdict = UpdateVerdict::Unreachable;
  std::string latest;  // the version text of the reply
};

// The version text of a reply: its first line without a carriage return,
// or empty when that is no version text (digits, letters, dots, dashes and
// underscores, at most 32 of them).
std::string ReplyVersion(const std::string& reply);

// Asks the server and compares with `version`.
UpdateResult CheckForUpdate(const UpdateRequest& request, const std::string& version);

// What the dialog shows for a result.
std::string UpdateMessage(const UpdateResult& result);

}  // namespace cv
