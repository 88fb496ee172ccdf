// Thread inboxes: see inbox.h.

#include "platform/inbox.h"

#include <algorithm>
#include <utility>

namespace cv {

namespace {
thread_local ThreadInbox* current_inbox = nullptr;
}  // namespace

// A sent request the sender is waiting for. When the sender owns an inbox it
// waits on that inbox's condition (so new requests for it wake it too) and the
// flags are guarded by that inbox's mutex; otherwise by the record's own.
struct ThreadInbox::Pending {
  ThreadInbox* waiter = nullptr;
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool ran = false;
};

Inbox::~Inbox() = default;

ThreadInbox::~ThreadInbox() {
  Close();
  if (current_inbox == this) current_inbox = nullptr;
}

ThreadInbox* ThreadInbox::Current() { return current_inbox; }

void ThreadInbox::Bind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = std::this_thread::get_id();
  }
  current_inbox = this;
}

void ThreadInbox::Unbind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ == std::this_thread::get_id()) owner_ = std::thread::id();
  }
  if (current_inbox == this) current_inbox = nullptr;
}

bool ThreadInbox::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

std::size_t ThreadInbox::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool ThreadInbox::Enqueue(Item item) {
  std::function<void()> wake_up;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(item));
    wake_up = wake_up_;
  }
  wake_.notify_all();
  if (wake_up) wake_up();
  return true;
}

void ThreadInbox::SetWakeUp(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_up_ = std::move(wake);
}

std::size_t ThreadInbox::WaitAndServe() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty() || closed_; });
  }
  return ServePending();
}

bool ThreadInbox::TakeOne(Item& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  item = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

bool ThreadInbox::TakeSentLocked(Item& item) {
  auto sent = std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.pending != nullptr; });
  if (sent == queue_.end()) return false;
  item = std::move(*sent);
  queue_.erase(sent);
  return true;
}

void ThreadInbox::Finish(Pending& pending, bool ran) {
  if (pending.waiter) {
    {
      std::lock_guard<std::mutex> lock(pending.waiter->mutex_);
      pending.done = true;
      pending.ran = ran;
    }
    pending.waiter->wake_.notify_all();
  } else {
    {
      std::lock_guard<std::mutex> lock(pending.mutex);
      pending.done = true;
      pending.ran = ran;
    }
    pending.done_signal.notify_all();
  }
}

// Reports a sent request done to its sender even when it throws, so that the
// sender is never left waiting.
void ThreadInbox::RunOne(Item& item) {
  struct Done {
    Pending* pending;
    ~Done() {
      if (pending) Finish(*pending, true);
    }
  } done{item.pending.get()};
  if (item.request) item.request();
}

bool ThreadInbox::Post(Request request) { return Enqueue(Item{std::move(request), nullptr}); }

bool ThreadInbox::Send(Request request) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return false;
    if (owner_ == std::this_thread::get_id()) {
      lock.unlock();
      if (request) request();
      return true;
    }
  }
  auto pending = std::make_shared<Pending>();
  ThreadInbox* own = current_inbox;
  pending->waiter = own;
  if (!Enqueue(Item{std::move(request), pending})) return false;

  if (!own) {
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->done_signal.wait(lock, [&] { return pending->done; });
    return pending->ran;
  }
  // Serve the requests sent to our own inbox while we wait: the target may
  // need us to answer one before it can finish ours. Posted requests keep
  // their place until our thread serves its inbox again.
  std::unique_lock<std::mutex> lock(own->mutex_);
  while (!pending->done) {
    Item item;
    if (own->TakeSentLocked(item)) {
      lock.unlock();
      RunOne(item);
      lock.lock();
      continue;
    }
    own->wake_.wait(lock);
  }
  return pending->ran;
}

std::size_t ThreadInbox::ServePending() {
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = queue_.size();
  }
  std::size_t ran = 0;
  Item item;
  while (ran < count && TakeOne(item)) {
    RunOne(item);
    ++ran;
  }
  return ran;
}

std::size_t ThreadInbox::ServeSent() {
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = queue_.size();
  }
  std::size_t ran = 0;
  for (; ran < count; ++ran) {
    Item item;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!TakeSentLocked(item)) break;
    }
    RunOne(item);
  }
  return ran;
}

void ThreadInbox::Run() {
  Bind();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      RunOne(item);
      lock.lock();
      continue;
    }
    if (quit_ || closed_) break;
    wake_.wait(lock);
  }
  quit_ = false;
  lock.unlock();
  Unbind();
}

void ThreadInbox::Quit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

void ThreadInbox::Close() {
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (Item& item : dropped)
    if (item.pending) Finish(*item.pending, false);
}

bool InlineInbox::Post(Request request) {
  if (request) request();
  return true;
}

bool InlineInbox::Send(Request request) {
  if (request) request();
  return true;
}

}  // namespace cv
