#include "names/backing_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wex::names {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr size_t kChunkSize = size_t{64} << 10;
constexpr char kNewSuffix[] = ".new";
constexpr char kClaimSuffix[] = ".lock";

// O_NONBLOCK is for a pipe, whose opening would wait. On failure errno says why, unless the file is of
// another kind.
Descriptor OpenPlainFile(const std::string& path, int flags) {
  Descriptor file(open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kOwnerOnly));
  struct stat status = {};
  if (!file || fstat(file.get(), &status) != 0) return Descriptor();
  if (S_ISREG(status.st_mode)) return file;
  errno = 0;
  return Descriptor();
}

// After OpenPlainFile, CanMakeBeside or a read has failed on the path.
std::string WhyNotOpened(const std::string& path) {
  const int error = errno;
  struct stat status = {};
  if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return "It is a symbolic link.";
  if (error == 0 || error == EISDIR) return "It is not a plain file.";
  return std::strerror(error);
}

// Each of these follows the failure that it reports, and names its cause on a line of its own.

std::nullopt_t ReportCannotOpen(const std::string& path) {
  const std::string cause = WhyNotOpened(path);
  std::fprintf(stderr, "Can't open backing file %s.\n%s\n", path.c_str(), cause.c_str());
  return std::nullopt;
}

// The cause lies with `beside`, a file next to the backing file.
std::nullopt_t ReportCannotUpdate(const std::string& path, const std::string& beside) {
  const std::string cause = WhyNotOpened(beside);
  std::fprintf(stderr, "Can't update backing file %s.\n%s: %s\n", path.c_str(), beside.c_str(),
               cause.c_str());
  return std::nullopt;
}

std::nullopt_t ReportInUse(const std::string& path) {
  std::fprintf(stderr, "Backing file %s is in use by another program.\n", path.c_str());
  return std::nullopt;
}

bool Lock(const Descriptor& file) { return flock(file.get(), LOCK_EX | LOCK_NB) == 0; }

bool IsAt(const Descriptor& file, const std::string& path) {
  struct stat opened = {};
  struct stat named = {};
  return fstat(file.get(), &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool WriteAll(const Descriptor& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno != EINTR) return false;
    if (written > 0) bytes.remove_prefix(written);
  }
  return true;
}

bool WriteText(const Descriptor& file, const BackingFile::Author& author) {
  std::string chunk;
  bool written = true;
  author([&](std::string_view piece) {
    chunk += piece;
    if (chunk.size() < kChunkSize) return;
    written = written && WriteAll(file, chunk);
    chunk.clear();
  });
  return written && WriteAll(file, chunk);
}

// Whether a file can be made at the path, which is free for the taking. On failure errno says why.
bool CanMakeBeside(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;  // left by a crash, or planted
  const Descriptor made(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly));
  return made && unlink(path.c_str()) == 0;
}

// A renaming is on disk only when its folder is.
bool SyncFolderOf(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/') + 1) + ".";
  const Descriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return opened && fsync(opened.get()) == 0;
}

}  // namespace

std::optional<BackingFile> BackingFile::Open(const std::string& path) {
  Descriptor file = OpenPlainFile(path, O_RDWR);
  if (!file && errno != ENOENT) return ReportCannotOpen(path);

  const std::string claim_path = path + kClaimSuffix;
  Descriptor claim = OpenPlainFile(claim_path, O_RDWR | O_CREAT);
  if (!claim) return ReportCannotUpdate(path, claim_path);
  if (!Lock(claim)) return ReportInUse(path);

  // Every save makes this file, and a service whose first save fails has lost the change.
  if (!CanMakeBeside(path + kNewSuffix)) return ReportCannotUpdate(path, path + kNewSuffix);
  const bool made = !file;
  if (made) file = OpenPlainFile(path, O_RDWR | O_CREAT | O_EXCL);
  if (!file) return ReportCannotOpen(path);
  // A lock on a file that its holder has just replaced is worth nothing.
  if (!Lock(file) || !IsAt(file, path)) return ReportInUse(path);
  return BackingFile(path, std::move(claim), std::move(file), made);
}

std::optional<std::string> BackingFile::Read() const {
  std::string text;
  std::string chunk(kChunkSize, '\0');
  for (;;) {
    const ssize_t count = pread(locked_.get(), chunk.data(), chunk.size(), static_cast<off_t>(text.size()));
    if (count == 0) return text;
    if (count < 0 && errno != EINTR) return ReportCannotOpen(path_);
    if (count > 0) text.append(chunk, 0, count);
  }
}

// The new file is locked before it takes the name, so that a program that looks only at the file finds it
// taken at every moment.
bool BackingFile::Replace(const Author& author) {
  const std::string new_path = path_ + kNewSuffix;
  unlink(new_path.c_str());  // left by a crash, or planted
  Descriptor file = OpenPlainFile(new_path, O_WRONLY | O_CREAT | O_EXCL);
  if (!file) {
    failure_ = WhyNotOpened(new_path);
    return false;
  }
  if (!Lock(file) || !WriteText(file, author) || fsync(file.get()) != 0 ||
      std::rename(new_path.c_str(), path_.c_str()) != 0) {
    failure_ = std::strerror(errno);
    unlink(new_path.c_str());
    return false;
  }
  locked_ = std::move(file);
  if (SyncFolderOf(path_)) return true;
  failure_ = std::strerror(errno);
  return false;
}

}  // namespace wex::names
