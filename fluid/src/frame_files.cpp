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

    std::vector<uint8_t> Spare(FrameFile::Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::vector<uint8_t>>& spares = SparesOf(kind);
        if (spares.empty()) return {};
        std::vector<uint8_t> bytes = std::move(spares.back());
        spares.pop_back();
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
            out.written = (!out.file.make || out.file.make(out.file.bytes)) &&
                          WriteWholeFile(out.file.path.c_str(), out.file.bytes.data(), out.file.bytes.size());
            out.file.make = nullptr;
            lock.lock();
            // Kept for the next frames' files of its kind (a fluid or two of them).
            if (std::vector<std::vector<uint8_t>>& spares = SparesOf(out.file.kind); spares.size() < kSpares) {
                out.file.bytes.clear();
                spares.push_back(std::move(out.file.bytes));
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
    // Spare buffers by kind: a particle file's buffer is the size of the
    // next particle file, a mesh file's of the next mesh file.
    std::vector<std::vector<uint8_t>>& SparesOf(FrameFile::Kind kind) {
        return kind == FrameFile::Kind::Mesh ? mesh_spares_ : kind == FrameFile::Kind::Preview ? other_spares_ : spare_;
    }
    static constexpr std::size_t kSpares = 2;
    std::vector<std::vector<uint8_t>> spare_, mesh_spares_, other_spares_;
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

std::vector<uint8_t> SpareFrameBuffer(FrameFile::Kind kind) { return Writer().Spare(kind); }

void ReportFrameFiles(bool wait) {
    for (const Outcome& out : Writer().Take(wait)) {
        const FrameFile& f = out.file;
        if (out.written) {
            if (f.kind != FrameFile::Kind::Preview) CVMessage("\r\nSave: %s", f.path.c_str());
            if (!f.note.empty()) CVMessage("%s", f.note.c_str());
            continue;
        }
        switch (f.kind) {
        case FrameFile::Kind::LightwavePoints: CVMessageBox("Error writing file", "Corvane", kIconWarning); break;
        case FrameFile::Kind::Particles: WriteErrorBox(f.path.c_str()); break;
        case FrameFile::Kind::Mesh: FileWriteErrorBox(f.path.c_str(), kIconError); break;
        case FrameFile::Kind::Preview: CVMessage("Preview image %s could not be written", f.path.c_str()); break;
        }
        ReportFrameWriteFailure(f.frame, f.path.c_str());
    }
}

}  // namespace cv
