// The backing file on disk: one program has it at a time, and it is only ever replaced whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "names/descriptor.h"

namespace wex::names {

// It must be a plain file. A symbolic link is refused, since in a shared folder anyone may have put it there.
class BackingFile {
 public:
  // Gives a text, piece by piece, to `write`.
  using Write = std::function<void(std::string_view piece)>;
  using Author = std::function<void(const Write& write)>;

  // Makes the file if it is missing, and locks it. Says on standard error why it gives nothing.
  static std::optional<BackingFile> Open(const std::string& path);
  // The text of a file that stays unlocked. Says on standard error why it gives nothing.
  static std::optional<std::string> Read(const std::string& path);

  const std::string& path() const { return path_; }

  // Once this has returned true, the new text outlasts a crash of the program or the machine. Whenever
  // either fails, the file holds the old text or the new.
  bool Replace(const Author& author);

 private:
  BackingFile(std::string path, Descriptor locked) : path_(std::move(path)), locked_(std::move(locked)) {}

  std::string path_;
  Descriptor locked_;
};

}  // namespace wex::names
