#pragma once
// Opening files that come from elsewhere, and replacing files without ever
// losing the one already there.
//
// Readers open through OpenForReading, which refuses folders, devices and
// pipes (a folder "opens" for reading on Linux, and its size from seeking to
// the end is nonsense).
//
// Writers write through a ReplacingFile: the bytes go to "<target>.part"
// beside the target, and only a complete, flushed and closed file is renamed
// over it. A failed write removes the part file and leaves the target exactly
// as it was. The part file is locked while it is written: a leftover from a
// crash is removed, and two writers of one file at once each write a part
// file of their own. A target that is a symbolic link is replaced through the link
// (the file it names is replaced; the link stays). A target that exists but
// is no regular file (a device, a pipe) is written as it is.

#include <cstddef>
#include <cstdio>
#include <string>

namespace cv {

// fopen for reading that refuses anything but a regular file (nullptr, errno
// EISDIR for a folder, EINVAL for anything else that is not a plain file).
std::FILE* OpenForReading(const char* path, const char* mode = "rb");
// True when `path` names a regular file (following symbolic links).
bool IsRegularFile(const char* path);

class ReplacingFile {
 public:
  // Nothing is touched until Open or TempPath is used.
  explicit ReplacingFile(const std::string& target);
  // Discards an unfinished write.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the part file afresh (a leftover from a crash is removed first)
  // and opens it for writing; nullptr when it cannot be created.
  std::FILE* Open();
  std::FILE* file() const { return file_; }

  // For writers that open and close the file by name themselves: creates the
  // part file (as Open does) and gives its name.
  const std::string& TempPath();

  // Flushes and closes the file opened by Open, then puts it in place. False,
  // with the target untouched and the part file removed, when any write, the
  // flush, the close or the rename failed. `ok` lets the writer report a
  // failure of its own (a short write it already saw).
  bool Commit(bool ok = true);
  // Puts a part file that the writer closed itself in place; `written` is
  // whether its writing and closing went well.
  bool CommitClosed(bool written);
  // Drops the part file; the target stays as it was.
  void Discard();

  // The file that is really replaced (the target, or what its link names).
  const std::string& ResolvedTarget() const { return target_; }

 private:
  bool CreatePart();
  bool Rename();
  void ReleaseLock();

  std::string given_;   // the target as named by the caller
  std::string target_;  // after following a symbolic link
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool pending_ = false;  // a part file exists that is ours to remove
  bool direct_ = false;   // the target is a device or pipe: no part file
  int lock_fd_ = -1;      // holds the part file's lock while it is written
};

// Replaces `path` with the given bytes through a ReplacingFile; false (the
// previous file untouched) on any failure.
bool WriteWholeFile(const char* path, const void* data, std::size_t size);

}  // namespace cv
