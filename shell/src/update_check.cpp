/*
 * Asks a web address for the latest version name and turns the outcome into a message.
 * CheckForUpdate runs one blocking curl transfer whose callbacks share a Transfer on its stack:
 * Write gathers the reply up to a byte limit, and Progress polls the caller's cancel flag.
 * ReplyVersion then reduces the reply to a version name, and UpdateMessage words the verdict.
 */
#include "shell/update_check.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace cv {

namespace {

struct Transfer {
  std::string body;
  std::size_t max_bytes;
  bool cut = false;
  const std::atomic<bool>* cancel;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The body never grows past max_bytes, so this unsigned subtraction cannot wrap. With a limit of
  // 100 and 90 bytes held, a block of 30 adds 10 and ends the transfer.
  const std::size_t room = t->max_bytes - t->body.size();
  if (n > room) {
    // Enough has been read: keep what fits and end the transfer.
    t->body.append(data, room);
    // Returning less than n makes curl fail with CURLE_WRITE_ERROR; this flag tells CheckForUpdate
    // that the limit caused it.
    t->cut = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  // A nonzero return makes curl abort; a null flag means the transfer can't be cancelled.
  return t->cancel && t->cancel->load() ? 1 : 0;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string UpdateEndpoint() {
  const char* url = std::getenv("CORVANE_UPDATE_URL");
  return url && *url ? url : kUpdateEndpoint;
}

std::string ReplyVersion(const std::string& reply) {
  std::string line = reply.substr(0, reply.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.empty() || line.size() > 32) return {};
  // Unsigned, because isalnum is undefined for negative char values.
  for (unsigned char c : line)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return {};
  return line;
}

UpdateResult CheckForUpdate(const UpdateRequest& request, const std::string& version) {
  GlobalInit();
  UpdateResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.verdict = UpdateVerdict::NoConnection;
    return result;
  }
  Transfer transfer{{}, request.max_bytes, false, request.cancel};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Without this curl never calls Progress, and cancelling would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  // Tested before the curl code, since an abort from Progress also arrives as an error and would
  // read as Unreachable.
  if (request.cancel && request.cancel->load()) {
    result.verdict = UpdateVerdict::Cancelled;
    return result;
  }
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.cut)) {
    result.verdict = UpdateVerdict::Unreachable;
    return result;
  }
  result.latest = ReplyVersion(transfer.body);
  if (result.latest.empty())
    result.verdict = UpdateVerdict::NoInformation;
  else
    result.verdict = result.latest == version ? UpdateVerdict::UpToDate : UpdateVerdict::NewVersion;
  return result;
}

std::string UpdateMessage(const UpdateResult& result) {
  switch (result.verdict) {
    case UpdateVerdict::UpToDate: return "CORVANE IS UP TO DATE";
    case UpdateVerdict::NewVersion:
      return "THERE IS A NEW VERSION " + result.latest + " AVAILABLE\n\nPress DOWNLOAD to visit the download site";
    case UpdateVerdict::NoInformation: return "NO UPGRADE INFORMATION AVAILABLE";
    case UpdateVerdict::Unreachable: return "Could not retrieve data from Brevant web site";
    case UpdateVerdict::NoConnection: return "Fails opening an Internet connection";
    case UpdateVerdict::Cancelled: return "";
  }
  return "";
}

}  // namespace cv
