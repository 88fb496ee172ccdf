// The update check against a server the test starts on this machine.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http_test_server.h"
#include "shell/update_check.h"

namespace {

cv::UpdateResult Check(const std::string& url, const std::atomic<bool>* cancel = nullptr, long timeout_ms = 10000) {
  cv::UpdateRequest request;
  request.url = url;
  request.cancel = cancel;
  request.timeout_ms = timeout_ms;
  return cv::CheckForUpdate(request, "2.5.42");
}

TEST(UpdateCheck, RepliesOfTheServer) {
  struct Case {
    std::string body;
    cv::UpdateVerdict verdict;
    const char* latest;
  } cases[] = {
      {"2.5.42\r\n", cv::UpdateVerdict::UpToDate, "2.5.42"},
      {"2.5.42\r", cv::UpdateVerdict::UpToDate, "2.5.42"},
      {"2.5.42", cv::UpdateVerdict::UpToDate, "2.5.42"},
      {"2.5.43\nrelease notes follow\n", cv::UpdateVerdict::NewVersion, "2.5.43"},
      {"2.4.1\n", cv::UpdateVerdict::NewVersion, "2.4.1"},  // older counts as different too
      {"<html><body>Not here</body></html>", cv::UpdateVerdict::NoInformation, ""},
      {"", cv::UpdateVerdict::NoInformation, ""},
      // A huge reply is cut after its first bytes; its first line still counts.
      {"2.6.0\n" + std::string(4 << 20, 'x'), cv::UpdateVerdict::NewVersion, "2.6.0"},
      {std::string(4 << 20, '7'), cv::UpdateVerdict::NoInformation, ""},
  };
  for (const Case& c : cases) {
    cv_test::HttpTestServer server(c.body);
    const cv::UpdateResult result = Check(server.url());
    EXPECT_EQ(result.verdict, c.verdict) << c.body.substr(0, 40);
    EXPECT_EQ(result.latest, c.latest) << c.body.substr(0, 40);
  }
}

TEST(UpdateCheck, NoServerNoHttpAndCancel) {
  EXPECT_EQ(Check(cv_test::HttpTestServer::DeadUrl()).verdict, cv::UpdateVerdict::Unreachable);
  EXPECT_EQ(Check("file:///etc/hostname").verdict, cv::UpdateVerdict::Unreachable) << "only HTTP and HTTPS";

  // A server that never answers: a cancel from another thread ends the wait.
  cv_test::HttpTestServer silent("", /*stall=*/true);
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  EXPECT_EQ(Check(silent.url(), &cancel, 60000).verdict, cv::UpdateVerdict::Cancelled);
  canceller.join();
  // And the time limit ends it without a cancel.
  EXPECT_EQ(Check(silent.url(), nullptr, 200).verdict, cv::UpdateVerdict::Unreachable);
}

TEST(UpdateCheck, Messages) {
  EXPECT_EQ(cv::UpdateMessage({cv::UpdateVerdict::UpToDate, "2.5.42"}), "CORVANE IS UP TO DATE");
  EXPECT_EQ(cv::UpdateMessage({cv::UpdateVerdict::NewVersion, "2.5.43"}),
            "THERE IS A NEW VERSION 2.5.43 AVAILABLE\n\nPress DOWNLOAD to visit the download site");
  EXPECT_EQ(cv::UpdateMessage({cv::UpdateVerdict::NoInformation, ""}), "NO UPGRADE INFORMATION AVAILABLE");
}

}  // namespace
