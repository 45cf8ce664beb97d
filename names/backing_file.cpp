#include "names/backing_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace wex::names {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr size_t kChunkSize = size_t{64} << 10;
constexpr char kNewSuffix[] = ".new";

// O_NONBLOCK is for a pipe, whose opening would wait.
Descriptor OpenPlainFile(const std::string& path, int flags) {
  Descriptor file(open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kOwnerOnly));
  struct stat status = {};
  if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Descriptor();
  return file;
}

std::nullopt_t ReportCannotOpen(const std::string& path) {
  std::fprintf(stderr, "Can't open backing file %s.\n", path.c_str());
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

// A renaming is on disk only when its folder is.
bool SyncFolderOf(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/') + 1) + ".";
  const Descriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return opened && fsync(opened.get()) == 0;
}

}  // namespace

std::optional<BackingFile> BackingFile::Open(const std::string& path) {
  Descriptor file = OpenPlainFile(path, O_RDWR | O_CREAT);
  if (!file) return ReportCannotOpen(path);
  // A lock on a file that its holder has just replaced is worth nothing.
  if (!Lock(file) || !IsAt(file, path)) {
    std::fprintf(stderr, "Backing file %s is in use by another program.\n", path.c_str());
    return std::nullopt;
  }
  return BackingFile(path, std::move(file));
}

std::optional<std::string> BackingFile::Read(const std::string& path) {
  const Descriptor file = OpenPlainFile(path, O_RDONLY);
  if (!file) return ReportCannotOpen(path);
  std::string text;
  std::string chunk(kChunkSize, '\0');
  while (const ssize_t count = read(file.get(), chunk.data(), chunk.size())) {
    if (count < 0 && errno != EINTR) return ReportCannotOpen(path);
    if (count > 0) text.append(chunk, 0, count);
  }
  return text;
}

// The new file is locked before it takes the name, so that there is no moment for a second program.
bool BackingFile::Replace(const Author& author) {
  const std::string new_path = path_ + kNewSuffix;
  unlink(new_path.c_str());  // left by a crash, or planted
  Descriptor file = OpenPlainFile(new_path, O_WRONLY | O_CREAT | O_EXCL);
  if (!file) return false;
  if (!Lock(file) || !WriteText(file, author) || fsync(file.get()) != 0 ||
      std::rename(new_path.c_str(), path_.c_str()) != 0) {
    unlink(new_path.c_str());
    return false;
  }
  locked_ = std::move(file);
  return SyncFolderOf(path_);
}

}  // namespace wex::names
