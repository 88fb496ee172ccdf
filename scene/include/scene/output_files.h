#pragma once
// The files a node writes over a run, listed by the node itself
// (Nodo::ListOutputFiles) for the check a run makes before it starts: that
// no two nodes, and no node and the program's own outputs, would write a file
// of the same name. A plug-in class that writes files of its own (caches,
// images named after its node) lists them here as it names them when it
// writes them.

#include <cstdint>
#include <string>
#include <vector>

namespace cv {

// One series of files: "<start><number><ext>" for the frames first..last,
// the number frame + offset written with `width` digits at least (printf's
// "%0*d"), or with width 0 the one file "<start><ext>" (written once, or
// again at every frame). `start` is the whole path up to the number: the
// folder as written and the name's beginning.
struct OutputSeries {
  std::string start, ext;
  int width = 0;
  int64_t offset = 0;
  int64_t first_frame = 0, last_frame = -1;  // none when last < first
};

class OutputFiles {
 public:
  // The list of a run that writes frames first_frame..last_frame.
  OutputFiles(int64_t first_frame, int64_t last_frame) : first_(first_frame), last_(last_frame) {}
  int64_t first_frame() const { return first_; }
  int64_t last_frame() const { return last_; }

  // A file for every frame of the run, numbered frame + offset.
  void AddSeries(const std::string& start, int width, const std::string& ext, int64_t offset = 0) {
    series_.push_back(OutputSeries{start, ext, width, offset, first_, last_});
  }
  // One file the run writes (at one frame or at every frame).
  void AddFile(const std::string& path) { series_.push_back(OutputSeries{path, "", 0, 0, first_, last_}); }

  const std::vector<OutputSeries>& series() const { return series_; }

 private:
  int64_t first_, last_;
  std::vector<OutputSeries> series_;
};

}  // namespace cv
