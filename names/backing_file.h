// The backing file on disk: one program has it at a time, and it is only ever replaced whole.
//
// The program that has it holds a lock on "<path>.lock", which outlasts any removal or replacement of the
// file itself, and a lock on the file, for programs that look only there.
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

  // Takes the file for this program, makes it if it is missing, and makes sure that it can be replaced
  // where Replace will do it. Says on standard error why it gives nothing, and on the next line the cause.
  static std::optional<BackingFile> Open(const std::string& path);

  const std::string& path() const { return path_; }
  // Whether Open made it.
  bool made() const { return made_; }

  // Its text as Open found it. Says on standard error why it gives nothing.
  std::optional<std::string> Read() const;

  // Once this has returned true, the new text outlasts a crash of the program or the machine. Whenever
  // either fails, the file holds the old text or the new.
  bool Replace(const Author& author);
  // Why the last Replace returned false.
  const std::string& failure() const { return failure_; }

 private:
  BackingFile(std::string path, Descriptor claim, Descriptor locked, bool made)
      : path_(std::move(path)), claim_(std::move(claim)), locked_(std::move(locked)), made_(made) {}

  std::string path_;
  Descriptor claim_;   // the lock file
  Descriptor locked_;  // the file that the path names, as far as this program knows
  bool made_;
  std::string failure_;
};

}  // namespace wex::names
