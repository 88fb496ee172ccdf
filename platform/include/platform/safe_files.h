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
// file of their own.
//
// What may stand in the target's place depends on whose file it is:
// - a run's output (every frame's files, caches, previews, movies, backups,
//   snapshots, anything a command writes on its own): it is written only as
//   a regular file in a folder the program allows. A symbolic link in its
//   place is replaced by the file (the rename replaces the link; the file it
//   names is never opened); a pipe, device, socket or folder, or a read-only
//   file, is refused; so is a folder the program's rule refuses (a run's
//   files stay inside its project, SetOutputFolderRule).
// - a file the user named to save over (a scene, the settings, a material):
//   a symbolic link is followed (the file it names is replaced and the link
//   stays), and anything else that is no regular file is written as it is.

#include <cstddef>
#include <cstdio>
#include <string>

namespace cv {

// fopen for reading that refuses anything but a regular file (nullptr, errno
// EISDIR for a folder, EINVAL for anything else that is not a plain file).
std::FILE* OpenForReading(const char* path, const char* mode = "rb");
// True when `path` names a regular file (following symbolic links).
bool IsRegularFile(const char* path);

// Whose file a writer replaces (see above).
enum class FileOwner { kRun, kUser };

// The folders a run's outputs may go to: `allowed` is asked with the folder
// (absolute, as named) of every output before anything is written there; a
// folder it refuses refuses the file (errno EPERM). Null (the start) allows
// every folder. The program sets a rule that keeps outputs in its project.
void SetOutputFolderRule(bool (*allowed)(const std::string& folder));

// 0 when a run's output may be written at `path`, else why not (an errno:
// EISDIR a folder, EINVAL a pipe, device or socket, EACCES a read-only file,
// EPERM a folder the rule refuses). A symbolic link there is no refusal: it
// is replaced.
int OutputRefusal(const std::string& path);
// Why, in words, for the log ("a named pipe, device or socket stands in its
// place"); also for a write a swap defeated (ESTALE, see Commit); empty for
// 0 and for other reasons.
std::string OutputRefusalText(int refusal);
// A run's output that grows frame by frame (a cache of every frame in one
// file), written afresh at `frame`, keeps the frames it held: a link in its
// place is neither read nor written through, so what it held would be lost,
// and the frame is refused (ELOOP). 0 when it may be written (at frame 0 a
// link is replaced, as any output's).
int GrowingOutputRefusal(const std::string& path, int frame);

// A run's output that grows in place frame by frame (a cache updated slot by
// slot), opened for reading and writing ("r+b") without truncating it: only
// an existing regular file with no other name, writable, in an allowed
// folder, whose mode holds no bit a replaced output would drop (set-id,
// sticky, world-write: errno EPERM); never through a link, never waiting on a
// pipe. Null otherwise (errno ENOENT when there is nothing there): the caller
// then writes it afresh through a ReplacingFile, which replaces a link and
// refuses the rest.
std::FILE* OpenOutputForUpdate(const char* path);

// A run's output read back by the run (a cache it goes on from): as
// OpenForReading, but never through a link.
std::FILE* OpenOutputForReading(const char* path);

class ReplacingFile {
 public:
  // Nothing is touched until Open or OpenOwnStream is used.
  explicit ReplacingFile(const std::string& target, FileOwner owner = FileOwner::kRun);
  // Discards an unfinished write.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the part file afresh (a leftover from a crash is removed first)
  // and opens it for writing; nullptr (errno says why) when it cannot be
  // created or the target's place is refused.
  std::FILE* Open();
  std::FILE* file() const { return file_; }

  // For writers that keep and close a stream themselves: creates the part
  // file (as Open does) and gives a stream of the writer's own on it, which
  // the writer closes before CommitClosed; nullptr (errno says why) as Open.
  // The part file is never opened again by its name: someone who may write
  // the folder could have put a link there by then.
  std::FILE* OpenOwnStream();

  // Flushes and closes the file opened by Open, then puts it in place. False,
  // with the target untouched and the part file removed, when any write, the
  // flush, the close or the rename failed. `ok` lets the writer report a
  // failure of its own (a short write it already saw). Only the file written
  // is ever put in place: when the part file's name was taken over by
  // something else meanwhile (errno ESTALE), the write fails; if the swap
  // fell just at the rename, what it put at the target's name is removed
  // (a folder stays), so the target may then be gone.
  bool Commit(bool ok = true);
  // Puts a part file that the writer closed itself in place; `written` is
  // whether its writing and closing went well.
  bool CommitClosed(bool written);
  // Drops the part file; the target stays as it was.
  void Discard();

  // The file that is really replaced (the target, or what its link names
  // when the user's own file is saved through a link).
  const std::string& ResolvedTarget() const { return target_; }

 private:
  bool CreatePart();
  bool Rename();
  void ReleaseLock();

  std::string given_;   // the target as named by the caller
  std::string target_;  // the name renamed over (a user's link followed)
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool pending_ = false;  // a part file exists that is ours to remove
  FileOwner owner_;
  bool direct_ = false;   // a user's device or pipe: written as it is
  int lock_fd_ = -1;      // holds the part file's lock while it is written
};

// Replaces `path` with the given bytes through a ReplacingFile; false (the
// previous file untouched, errno saying why) on any failure.
bool WriteWholeFile(const char* path, const void* data, std::size_t size, FileOwner owner = FileOwner::kRun);

}  // namespace cv
