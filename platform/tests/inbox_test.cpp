#include "platform/inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A thread that serves its own inbox until the fixture ends.
struct ServingThread {
  cv::ThreadInbox inbox;
  std::thread thread;
  ServingThread() : thread([this] { inbox.Run(); }) {
    // Once a send has returned the thread is bound and serving.
    inbox.Send([] {});
  }
  ~ServingThread() {
    inbox.Quit();
    thread.join();
  }
  std::thread::id id() const { return thread.get_id(); }
};

TEST(ThreadInboxTest, PostsAndSendsRunInOrderOnTheOwner) {
  ServingThread target;
  std::vector<int> order;  // touched only by the target thread
  std::vector<std::thread::id> ran_on;
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(target.inbox.Post([&, i] {
      order.push_back(i);
      ran_on.push_back(std::this_thread::get_id());
    }));
  // The send queues behind the posts and returns only after it (and so they) ran.
  bool sent_ran = false;
  ASSERT_TRUE(target.inbox.Send([&] {
    order.push_back(99);
    sent_ran = true;
  }));
  EXPECT_TRUE(sent_ran);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
  for (auto id : ran_on) EXPECT_EQ(id, target.id());
}

TEST(ThreadInboxTest, PostDoesNotWait) {
  ServingThread target;
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  // The first request blocks the target until we release it; the post must
  // still return at once.
  ASSERT_TRUE(target.inbox.Post([&] {
    while (!release.load()) std::this_thread::yield();
  }));
  ASSERT_TRUE(target.inbox.Post([&] { done = true; }));
  EXPECT_FALSE(done.load());
  release = true;
  target.inbox.Send([] {});
  EXPECT_TRUE(done.load());
}

// A sends to B, whose request sends back to A, whose request sends to B
// again: each waiting sender serves its own inbox, so all three run.
TEST(ThreadInboxTest, NestedSendsBetweenTwoThreadsDoNotDeadlock) {
  ServingThread a, b;
  std::vector<std::string> trace;  // each step runs while the others wait
  ASSERT_TRUE(a.inbox.Send([&] {
    trace.push_back("a1");
    EXPECT_TRUE(b.inbox.Send([&] {
      trace.push_back("b1");
      EXPECT_TRUE(a.inbox.Send([&] {
        EXPECT_EQ(std::this_thread::get_id(), a.id());
        trace.push_back("a2");
        EXPECT_TRUE(b.inbox.Send([&] {
          EXPECT_EQ(std::this_thread::get_id(), b.id());
          trace.push_back("b2");
        }));
      }));
      trace.push_back("b1 end");
    }));
    trace.push_back("a1 end");
  }));
  EXPECT_EQ(trace, (std::vector<std::string>{"a1", "b1", "a2", "b2", "b1 end", "a1 end"}));
}

// While A waits for its send to B, B posts to A and then sends to A: the
// sent request runs inside A's wait, the posted one only when A serves its
// inbox again, after the send has returned.
TEST(ThreadInboxTest, WaitingSenderRunsSentRequestsOnly) {
  ServingThread a, b;
  std::vector<std::string> trace;
  ASSERT_TRUE(a.inbox.Send([&] {
    EXPECT_TRUE(b.inbox.Send([&] {
      EXPECT_TRUE(a.inbox.Post([&] { trace.push_back("posted"); }));
      EXPECT_TRUE(a.inbox.Send([&] { trace.push_back("sent"); }));
    }));
    trace.push_back("send returned");
  }));
  a.inbox.Send([] {});  // the post ran before this
  EXPECT_EQ(trace, (std::vector<std::string>{"sent", "send returned", "posted"}));
}

// The owner answers a waiting sender without running what was posted
// before: the post keeps its place for the next full serving.
TEST(ThreadInboxTest, ServeSentLeavesPostsQueued) {
  cv::ThreadInbox inbox;
  inbox.Bind();
  std::vector<std::string> trace;  // touched by the owner only
  inbox.Post([&] { trace.push_back("posted"); });
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    EXPECT_TRUE(inbox.Send([&] { trace.push_back("sent"); }));
    returned = true;
  });
  std::size_t ran = 0;
  while (ran == 0) ran = inbox.ServeSent();
  sender.join();
  EXPECT_EQ(ran, 1u);
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.ServePending(), 1u);
  EXPECT_EQ(trace, (std::vector<std::string>{"sent", "posted"}));
  inbox.Unbind();
}

TEST(ThreadInboxTest, SendToOwnInboxRunsAtOnce) {
  cv::ThreadInbox inbox;
  inbox.Bind();
  int value = 0;
  EXPECT_TRUE(inbox.Send([&] { value = 1; }));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(cv::ThreadInbox::Current(), &inbox);
  // Posts wait for the owner to serve them.
  inbox.Post([&] { value = 2; });
  inbox.Post([&] { value = 3; });
  EXPECT_EQ(value, 1);
  EXPECT_EQ(inbox.ServePending(), 2u);
  EXPECT_EQ(value, 3);
  inbox.Unbind();
  EXPECT_EQ(cv::ThreadInbox::Current(), nullptr);
}

TEST(ThreadInboxTest, ClosingReleasesWaitingSendersWithoutRunning) {
  cv::ThreadInbox unserved;
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::thread sender([&] { result = unserved.Send([&] { ran = true; }) ? 1 : 0; });
  // Close once the request is queued, so the sender is really waiting.
  while (unserved.size() == 0) std::this_thread::yield();
  unserved.Close();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(unserved.Post([] {}));
  EXPECT_FALSE(unserved.Send([] {}));
}

// An owner that runs another event loop learns of every request through the
// wake-up, which comes after the request is queued: serving from it never
// misses the request that caused it, and a sender waiting on such an owner is
// answered.
TEST(ThreadInboxTest, WakeUpComesAfterTheRequestIsQueued) {
  cv::ThreadInbox inbox;
  inbox.Bind();
  std::atomic<int> queued_at_wake{-1};
  inbox.SetWakeUp([&] { queued_at_wake = static_cast<int>(inbox.size()); });
  std::thread poster([&] { EXPECT_TRUE(inbox.Post([] {})); });
  poster.join();
  EXPECT_EQ(queued_at_wake.load(), 1);
  EXPECT_EQ(inbox.ServePending(), 1u);

  // A sender waiting on such an owner is answered by WaitAndServe.
  std::atomic<bool> ran{false};
  std::thread sender([&] { EXPECT_TRUE(inbox.Send([&] { ran = true; })); });
  while (!ran) inbox.WaitAndServe();
  sender.join();
  inbox.SetWakeUp(nullptr);
  inbox.Close();
  EXPECT_EQ(inbox.WaitAndServe(), 0u) << "a closed inbox does not wait";
  inbox.Unbind();
}

TEST(InlineInboxTest, RunsEverythingAtOnceOnTheCaller) {
  cv::InlineInbox inbox;
  std::vector<int> order;
  EXPECT_TRUE(inbox.Post([&] { order.push_back(1); }));
  EXPECT_TRUE(inbox.Send([&] { order.push_back(2); }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
