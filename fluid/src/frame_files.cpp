// The writer thread of a frame's particle files.

#include "fluid/frame_files.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "host/host.h"
#include "host/job_fault.h"
#include "particle_file_util.h"
#include "platform/safe_files.h"

namespace cv {

namespace {

struct Outcome {
    FrameFile file;  // its bytes already let go
    bool written = false;
};

class FrameFileWriter {
public:
    void Queue(FrameFile file) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
            queue_.push_back(std::move(file));
        }
        work_.notify_one();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    std::vector<uint8_t> Spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return {};
        std::vector<uint8_t> bytes = std::move(spare_.back());
        spare_.pop_back();
        return bytes;
    }

    std::vector<Outcome> Take(bool wait) {
        if (wait) Wait();
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(done_, {});
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return !queue_.empty(); });
            Outcome out{std::move(queue_.front())};
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            out.written = WriteWholeFile(out.file.path.c_str(), out.file.bytes.data(), out.file.bytes.size());
            lock.lock();
            // Kept for the next frames (a fluid or two of them).
            if (spare_.size() < kSpares) {
                out.file.bytes.clear();
                spare_.push_back(std::move(out.file.bytes));
            }
            out.file.bytes = {};
            busy_ = false;
            done_.push_back(std::move(out));
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_, idle_;
    std::deque<FrameFile> queue_;
    std::vector<Outcome> done_;
    static constexpr std::size_t kSpares = 2;
    std::vector<std::vector<uint8_t>> spare_;
    bool busy_ = false;
    std::thread thread_;
};

// Never destroyed: a simulation thread ended by the exit's own clean-up
// still reports to it. What is queued then is written before the exit.
FrameFileWriter& Writer() {
    static FrameFileWriter* writer = [] {
        auto* w = new FrameFileWriter;
        std::atexit([] { Writer().Wait(); });
        return w;
    }();
    return *writer;
}

}  // namespace

void QueueFrameFile(FrameFile file) { Writer().Queue(std::move(file)); }

void WaitForFrameFiles() { Writer().Wait(); }

std::vector<uint8_t> SpareFrameBuffer() { return Writer().Spare(); }

void ReportFrameFiles(bool wait) {
    for (const Outcome& out : Writer().Take(wait)) {
        const FrameFile& f = out.file;
        if (out.written) {
            CVMessage("\r\nSave: %s", f.path.c_str());
            if (!f.note.empty()) CVMessage("%s", f.note.c_str());
            continue;
        }
        if (f.kind == FrameFile::Kind::LightwavePoints)
            CVMessageBox("Error writing file", "Corvane", kIconWarning);
        else
            WriteErrorBox(f.path.c_str());
        ReportFrameWriteFailure(f.frame, f.path.c_str());
    }
}

}  // namespace cv
