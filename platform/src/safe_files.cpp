// Reading untrusted paths and replacing files safely: see safe_files.h.

#include "platform/safe_files.h"
#include "platform/carried_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace cv {

namespace {

// Opened without waiting (a pipe would block the open) and looked at before
// anything is read; `flags` adds to the open's flags.
std::FILE* OpenRegular(const char* path, const char* mode, int flags) {
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = why;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

}  // namespace

std::FILE* OpenForReading(const char* path, const char* mode) { return OpenRegular(path, mode, 0); }

std::FILE* OpenOutputForReading(const char* path) { return OpenRegular(path, "rb", O_NOFOLLOW); }

bool IsRegularFile(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::atomic<bool (*)(const std::string&)> folder_rule{nullptr};

// The file a user's save really replaces: a symbolic link is followed to the
// file it names (even when that file does not exist yet), so that the link
// survives.
std::string Resolve(const std::string& target) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
  fs::path real = fs::weakly_canonical(fs::path(target), ec);
  return ec ? target : real.string();
}

// Whether the folder `path` is named in may hold a run's output.
bool FolderAllowed(const std::string& path) {
  bool (*allowed)(const std::string&) = folder_rule.load();
  if (!allowed) return true;
  std::error_code ec;
  const fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
  return !ec && allowed(folder.lexically_normal().string());
}

// A regular file nobody may write, or this process may not (its mode alone
// tells for a process that may write anything).
bool ReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// Creates `path` as a new file, exclusively, and locks it for as long as the
// returned descriptor stays open; -1 when it cannot (errno EEXIST: it exists).
int CreateLocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

// Removes a part file that no writer holds (a crash's leftover, or a link
// planted in its place); false when a live writer holds it.
bool RemoveIfAbandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || (errno == ELOOP && ::unlink(path.c_str()) == 0);
  const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (abandoned) ::unlink(path.c_str());
  ::close(fd);
  return abandoned;
}

// A user's own device or pipe, written as it is. A pipe nobody reads would
// hold the open for good (a program saving its settings on exit never
// ends): the open does not wait, and fails (ENXIO) when nothing reads.
std::FILE* OpenDirect(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

std::atomic<unsigned> part_counter{0};

// The permission bits an output takes over from the file it replaces.
constexpr mode_t kKeptModeBits = 0775;

}  // namespace

void SetOutputFolderRule(bool (*allowed)(const std::string& folder)) { folder_rule.store(allowed); }

int OutputRefusal(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return EINVAL;
    if (S_ISREG(st.st_mode) && ReadOnly(path, st)) return EACCES;
  } else if (errno != ENOENT) {
    return errno;
  }
  return FolderAllowed(path) ? 0 : EPERM;
}

int GrowingOutputRefusal(const std::string& path, int frame) {
  struct stat st {};
  return frame != 0 && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? ELOOP : 0;
}

std::string OutputRefusalText(int refusal) {
  switch (refusal) {
    case ELOOP: return "a link stands in its place, and the frames it held before are not read through it";
    case EISDIR: return "a folder stands in its place";
    case EINVAL: return "a named pipe, device or socket stands in its place";
    case EACCES: return "it is read-only";
    case EPERM: return "its folder leads outside the project";
    case ESTALE: return "something else took its place while it was written";
    default: return {};
  }
}

std::FILE* OpenOutputForUpdate(const char* path) {
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  if (!FolderAllowed(path)) {
    errno = EPERM;
    return nullptr;
  }
  // Opening for reading and writing never waits on a pipe, and the file is
  // looked at before a byte goes to it.
  const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  int why = 0;
  if (::fstat(fd, &st) != 0)
    why = errno;
  else if (!S_ISREG(st.st_mode))
    why = EINVAL;
  else if (st.st_nlink != 1)  // a second name elsewhere would see the writes
    why = EMLINK;
  else if ((st.st_mode & 0222) == 0)
    why = EACCES;
  else if ((st.st_mode & 07777 & ~kKeptModeBits) != 0)
    // Set-id, sticky or world-write bits (planted): a replaced output drops
    // them, and writing would keep them here (for a process that may set
    // any bit), so the file goes on in a copy of its own.
    why = EPERM;
  if (why != 0) {
    ::close(fd);
    errno = why;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "r+b");
  if (!f) ::close(fd);
  return f;
}

bool CarryOverOutput(const char* path, std::FILE* into, const std::function<long(std::FILE* old)>& carried) {
  if (!into) return false;
  std::FILE* from = OpenOutputForReading(path);
  long left = from && carried ? carried(from) : 0;
  bool ok = left > 0 && std::fseek(from, 0, SEEK_SET) == 0 && std::fseek(into, 0, SEEK_SET) == 0;
  char buffer[1 << 16];
  while (ok && left > 0) {
    const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(std::min<long>(left, sizeof buffer)), from);
    if (n == 0) break;  // a file shorter than its header says: its slots past the end are empty
    ok = std::fwrite(buffer, 1, n, into) == n;
    left -= static_cast<long>(n);
  }
  ok = ok && !std::ferror(from);
  if (from) std::fclose(from);
  // What was copied of a file that cannot go on is dropped again.
  if (!ok && std::fflush(into) == 0) (void)::ftruncate(::fileno(into), 0);
  std::fseek(into, 0, SEEK_SET);
  return ok;
}

ReplacingFile::ReplacingFile(const std::string& target, FileOwner owner)
    : given_(target),
      target_(owner == FileOwner::kUser ? Resolve(target) : target),
      temp_(target_ + ".part"),
      owner_(owner) {
  // A user's device, pipe or folder is never replaced by a file: it is
  // written (or fails to open) as it is. A run's is refused when opened.
  struct stat st;
  direct_ = owner == FileOwner::kUser && ::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (direct_) temp_ = target_;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::CreatePart() {
  if (owner_ == FileOwner::kRun) {
    if (const int why = OutputRefusal(target_); why != 0) {
      errno = why;
      return false;
    }
  }
  // A part file left by a crash beside the link goes now; the one beside the
  // file goes when no writer holds it. A writer at work on the same file at
  // the same time keeps its part file, and this one takes a name of its own.
  if (given_ != target_) RemoveIfAbandoned(given_ + ".part");
  temp_ = target_ + ".part";
  lock_fd_ = CreateLocked(temp_);
  bool taken = lock_fd_ < 0 && errno == EEXIST;
  if (taken && RemoveIfAbandoned(temp_)) {
    lock_fd_ = CreateLocked(temp_);
    taken = lock_fd_ < 0 && errno == EEXIST;
  }
  if (taken) {
    temp_ = target_ + ".part" + std::to_string(::getpid()) + "_" + std::to_string(part_counter++);
    lock_fd_ = CreateLocked(temp_);
  }
  pending_ = lock_fd_ >= 0;
  if (!pending_) return false;
  // A replaced file keeps its ordinary permissions (a link's target lends
  // none), but never the bits that would let someone else run it as its
  // owner or group, or write it: a file planted in a shared folder must not
  // hand them on to the program's output.
  struct stat st;
  if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(lock_fd_, st.st_mode & kKeptModeBits);
  return true;
}

std::FILE* ReplacingFile::OpenOwnStream() {
  Discard();
  if (direct_) return OpenDirect(target_);
  if (!CreatePart()) return nullptr;
  const int fd = ::dup(lock_fd_);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f) {
    const int why = errno;
    if (fd >= 0) ::close(fd);
    Discard();
    errno = why;
  }
  return f;
}

std::FILE* ReplacingFile::Open() {
  Discard();
  if (direct_) {
    file_ = OpenDirect(target_);
    return file_;
  }
  if (!CreatePart()) return nullptr;
  const int fd = ::dup(lock_fd_);
  file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file_) {
    if (fd >= 0) ::close(fd);
    Discard();
  }
  return file_;
}

bool ReplacingFile::Commit(bool ok) {
  if (!file_) {
    Discard();
    return false;
  }
  ok = std::fflush(file_) == 0 && !std::ferror(file_) && ok;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return CommitClosed(ok);
}

bool ReplacingFile::CommitClosed(bool written) {
  if (direct_) return written;
  if (!written || !pending_ || !Rename()) {
    Discard();
    return false;
  }
  pending_ = false;
  ReleaseLock();
  return true;
}

void ReplacingFile::ReleaseLock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// Linux renames names, not descriptors: what is renamed is whatever stands at
// the part file's name by then, and someone who may write the folder can put
// anything there (a link to a file elsewhere) while the file is written. So
// the name is looked at just before the rename, and the target just after
// it: only the file written through our descriptor may end in place. Between
// the two looks the name can still be swapped, but then the target holds
// something else and the look after the rename says so.
bool ReplacingFile::Rename() {
  struct stat mine {}, there {};
  if (lock_fd_ < 0 || ::fstat(lock_fd_, &mine) != 0) return false;
  if (::lstat(temp_.c_str(), &there) != 0 || !SameFile(mine, there)) {
    // The name no longer leads to our file: whatever stands there now is
    // not ours to rename, nor to remove.
    pending_ = false;
    errno = ESTALE;
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    // The name went between the look and the rename: taken over as above.
    if (errno == ENOENT) {
      pending_ = false;
      errno = ESTALE;
    }
    return false;
  }
  pending_ = false;
  if (::lstat(target_.c_str(), &there) != 0) {
    errno = ESTALE;
    return false;
  }
  if (SameFile(mine, there)) return true;
  // Another writer of ours may have put its own complete file there since
  // (two writers of one file: the last one's stays). Anything else in the
  // target's place came from someone else's swap: it is not ours to leave
  // as the output, and a link or pipe there is removed so that nothing goes
  // on reading or writing through it.
  if (S_ISREG(there.st_mode) && there.st_uid == ::geteuid() && there.st_nlink == 1) return true;
  if (!S_ISDIR(there.st_mode)) ::unlink(target_.c_str());
  errno = ESTALE;
  return false;
}

void ReplacingFile::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (pending_) ::unlink(temp_.c_str());
  pending_ = false;
  ReleaseLock();
}

bool WriteWholeFile(const char* path, const void* data, std::size_t size, FileOwner owner) {
  if (!path || !*path) return false;
  ReplacingFile out(path, owner);
  std::FILE* f = out.Open();
  return f && out.Commit(size == 0 || std::fwrite(data, 1, size, f) == size);
}

}  // namespace cv
