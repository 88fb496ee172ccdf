#pragma once
// Carrying a run's output that grows frame by frame into the new file that
// replaces it.

#include <cstdio>
#include <functional>

namespace cv {

// For an output updated in place (OpenOutputForUpdate) written afresh because
// it could not be opened so
// (a second name elsewhere must not see the run's writes): the file now at
// `path` (a regular file, never through a link) is copied into `into`, the
// new file, so that the run goes on in a copy of its own and keeps what the
// file held. `carried` is asked with the old file (at its start) how many of
// its first bytes go on (the header and the frames before this one); 0 or
// less keeps none (a cache begun for other objects). True when they were
// copied whole; false leaves `into` empty, to be written from the start.
// `into` is left at its start either way.
bool CarryOverOutput(const char* path, std::FILE* into, const std::function<long(std::FILE* old)>& carried);

}  // namespace cv
