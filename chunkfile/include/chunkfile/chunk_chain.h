#pragma once
// The chain of chunks of the current file as a whole (see chunkfile.h).

#ifndef CHUNKFILE_API
#define CHUNKFILE_API __attribute__((visibility("default")))
#endif

// True when the file being read is its chunks and nothing else: no bytes lie
// past the last whole chunk (zeros, a hole, a header that runs past the end).
CHUNKFILE_API bool EndsAfterLastChunk();
