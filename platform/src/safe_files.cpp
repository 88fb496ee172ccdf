// Reading untrusted paths and replacing files safely: see safe_files.h.

#include "platform/safe_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace cv {

std::FILE* OpenForReading(const char* path, const char* mode) {
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  // Opened without waiting (a pipe would block the open) and looked at
  // before anything is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

bool IsRegularFile(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The file a save really replaces: a symbolic link is followed to the file it
// names (even when that file does not exist yet), so that the link survives.
std::string Resolve(const std::string& target) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
  fs::path real = fs::weakly_canonical(fs::path(target), ec);
  return ec ? target : real.string();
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

std::atomic<unsigned> part_counter{0};

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target)
    : given_(target), target_(Resolve(target)), temp_(target_ + ".part") {
  // A device, pipe or folder is never replaced by a file: it is written
  // (or fails to open) as it is.
  struct stat st;
  direct_ = ::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (direct_) temp_ = target_;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::CreatePart() {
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
  // A replaced file keeps its permissions.
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(lock_fd_, st.st_mode & 07777);
  return true;
}

const std::string& ReplacingFile::TempPath() {
  if (!direct_ && !pending_) CreatePart();
  return temp_;
}

std::FILE* ReplacingFile::Open() {
  Discard();
  if (direct_) {
    file_ = std::fopen(target_.c_str(), "wb");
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

bool ReplacingFile::Rename() { return std::rename(temp_.c_str(), target_.c_str()) == 0; }

void ReplacingFile::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (pending_) ::unlink(temp_.c_str());
  pending_ = false;
  ReleaseLock();
}

bool WriteWholeFile(const char* path, const void* data, std::size_t size) {
  if (!path || !*path) return false;
  ReplacingFile out(path);
  std::FILE* f = out.Open();
  return f && out.Commit(size == 0 || std::fwrite(data, 1, size, f) == size);
}

}  // namespace cv
