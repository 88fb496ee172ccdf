#pragma once
// The files of a run's frame (particle files, mesh files, preview pictures),
// written while the next steps run. The stepping thread makes each file's
// bytes, or what they are made from, as the frame left the scene (the copy),
// and a writer thread of its own puts them in place, beside and renamed as
// every writer does; so the files are the same whatever the stepping does
// meanwhile, and the step does not wait for the disk.
//
// The writer never speaks to the user: what it finished is reported by the
// thread that collects it (ReportFrameFiles), in the order the files were
// queued: "Save: <path>" for a particle or mesh file in place (a preview
// picture in place is not told); for a file that failed, the format's own
// message and the frame's write failure (job_fault.h), which stops a run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cv {

struct FrameFile {
    enum class Kind { Particles, LightwavePoints, Mesh, Preview };
    std::string path;
    std::vector<uint8_t> bytes;
    // When set, makes the bytes on the writer thread first (a picture's
    // encoding from its own copy of the pixels); false when it could not.
    std::function<bool(std::vector<uint8_t>&)> make;
    int frame = 0;
    Kind kind = Kind::Particles;
    std::string note;  // logged after the "Save:" line
};

// Hands the file to the writer thread (started on first use).
void QueueFrameFile(FrameFile file);

// Reports what the writer finished since the last report; with `wait`, first
// waits until every queued file has been written. Whoever reads or hands on
// the files waits first: the end of a run, a stop, a reset, a reader of
// particle files.
void ReportFrameFiles(bool wait);
// Waits until every queued file has been written, and reports nothing.
void WaitForFrameFiles();

// An empty buffer for a frame file's bytes: the memory of a file of the
// same kind already written when there is one (a fresh buffer of a whole
// fluid's size costs as much to map as to fill).
std::vector<uint8_t> SpareFrameBuffer(FrameFile::Kind kind = FrameFile::Kind::Particles);

}  // namespace cv
