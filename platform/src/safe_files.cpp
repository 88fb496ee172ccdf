// Reading untrusted paths and replacing files safely: see safe_files.h.

#include "platform/safe_files.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cv {

std::FILE* OpenForReading(const char* path, const char* mode) {
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  std::FILE* f = std::fopen(path, mode);
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    std::fclose(f);
    errno = why;
    return nullptr;
  }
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

const std::string& ReplacingFile::TempPath() {
  if (direct_) return temp_;
  // A part file left by a crash (beside the link as well as beside the file
  // it names) goes now; a planted link in its place is never written through.
  if (given_ != target_) ::unlink((given_ + ".part").c_str());
  ::unlink(temp_.c_str());
  pending_ = true;
  return temp_;
}

std::FILE* ReplacingFile::Open() {
  Discard();
  if (direct_) {
    file_ = std::fopen(target_.c_str(), "wb");
    return file_;
  }
  TempPath();
  int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    pending_ = false;
    return nullptr;
  }
  // A replaced file keeps its permissions.
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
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
  return true;
}

bool ReplacingFile::Rename() { return std::rename(temp_.c_str(), target_.c_str()) == 0; }

void ReplacingFile::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (pending_) ::unlink(temp_.c_str());
  pending_ = false;
}

bool WriteWholeFile(const char* path, const void* data, std::size_t size) {
  if (!path || !*path) return false;
  ReplacingFile out(path);
  std::FILE* f = out.Open();
  return f && out.Commit(size == 0 || std::fwrite(data, 1, size, f) == size);
}

}  // namespace cv
