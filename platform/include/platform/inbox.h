#pragma once
// Requests between threads. Each thread that serves requests owns an inbox;
// other threads post work to it (and go on) or send work to it (and wait until
// the owner has run it). While a sender waits it keeps running the requests
// sent to its own inbox (posted ones wait for its next serving), so two
// threads that send to each other, or a request that sends back to its
// sender, never deadlock. A request sent by the owner thread to its own inbox
// runs at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace cv {

using Request = std::function<void()>;

// What a caller needs: post (do not wait) and send (wait until done).
class Inbox {
 public:
  virtual ~Inbox();
  // Queues the request; false when the inbox no longer takes requests.
  virtual bool Post(Request request) = 0;
  // Runs the request on the owner and returns once it has run; false (and the
  // request not run) when the inbox is closed before it runs.
  virtual bool Send(Request request) = 0;
};

// The inbox of one thread. The owner is the thread that calls Bind (or Run).
class ThreadInbox final : public Inbox {
 public:
  ThreadInbox() = default;
  ThreadInbox(const ThreadInbox&) = delete;
  ThreadInbox& operator=(const ThreadInbox&) = delete;
  // Closes the inbox; it must no longer be served.
  ~ThreadInbox() override;

  bool Post(Request request) override;
  bool Send(Request request) override;

  // Makes the calling thread the owner: its sends to other inboxes serve this
  // one while they wait.
  void Bind();
  // Forgets the owner (the calling thread stops serving this inbox).
  void Unbind();
  // Runs every request queued now; returns how many ran. Owner thread only.
  std::size_t ServePending();
  // Runs the sent requests queued now (their senders wait); posted ones
  // keep their place. Returns how many ran. Owner thread only: for a wait
  // that must answer whoever it waits for, but must not run work nobody
  // waits for in the middle of what it was doing.
  std::size_t ServeSent();
  // Waits until a request is queued or the inbox is closed, then runs what
  // is queued; returns how many ran. Owner thread only.
  std::size_t WaitAndServe();
  // For an owner that runs another event loop (a GUI thread): `wake` is
  // called, on the queuing thread and outside the inbox's lock, after every
  // request queued, so the loop can call ServePending. Set before requests
  // arrive; null for none.
  void SetWakeUp(std::function<void()> wake);
  // Binds, then serves requests until Quit is called and nothing is queued
  // (requests queued before the quit still run), then unbinds.
  void Run();
  // Makes Run return once its queue is empty.
  void Quit();
  // Stops taking requests; waiting senders get false, queued requests are
  // dropped. Any thread.
  void Close();
  bool closed() const;
  // Number of requests queued and not yet taken.
  std::size_t size() const;

  // The inbox the calling thread owns, or null.
  static ThreadInbox* Current();

 private:
  struct Pending;
  struct Item {
    Request request;
    std::shared_ptr<Pending> pending;  // null for a post
  };
  bool Enqueue(Item item);
  // Takes the next item; false when there is none.
  bool TakeOne(Item& item);
  // Takes the oldest sent item; false when there is none. Holding mutex_.
  bool TakeSentLocked(Item& item);
  static void Finish(Pending& pending, bool ran);
  static void RunOne(Item& item);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::thread::id owner_;
  bool closed_ = false;
  bool quit_ = false;
  std::function<void()> wake_up_;
};

// The headless variant: both send and post run the request at once on the
// calling thread (tests and batch runs, where no other thread serves).
class InlineInbox final : public Inbox {
 public:
  bool Post(Request request) override;
  bool Send(Request request) override;
};

}  // namespace cv
