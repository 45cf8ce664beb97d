#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace wex::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return true;
}

}  // namespace

uint32_t UserId() { return geteuid(); }

bool IsReadable(const char* path) { return access(path, R_OK) == 0; }
bool IsWritable(const char* path) { return access(path, W_OK) == 0; }

bool MakePrivateDirectory(const char* path) {
  if (mkdir(path, S_IRWXU) == 0) return true;
  struct stat status = {};
  // Whoever else may write in it can plant or remove what this user keeps there.
  return lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == UserId() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ReplaceFile(const char* path, std::string_view contents) {
  std::array<char, PATH_MAX> temporary;
  const int length = std::snprintf(temporary.data(), temporary.size(), "%s.XXXXXX", path);
  if (length < 0 || static_cast<size_t>(length) >= temporary.size()) return false;
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;

  const bool written = WriteAll(fd, contents);
  if (close(fd) == 0 && written && std::rename(temporary.data(), path) == 0) return true;
  unlink(temporary.data());
  return false;
}

}  // namespace wex::platform
